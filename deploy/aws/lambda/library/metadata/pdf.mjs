// A PDF's title and author (its document information) and, as its cover, the first page drawn
// as a PNG 480 pixels wide (at most 150 dpi), with pdf.js on @napi-rs/canvas.
import fs from 'node:fs';
import { createRequire } from 'node:module';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const kCoverWidth = 480;
const kMaxCoverDpi = 150;

// The standard 14 fonts' data: beside the bundled handler, else in the installed package.
function standardFontsDirectory() {
  const here = path.dirname(fileURLToPath(import.meta.url));
  const bundled = path.join(here, 'standard_fonts');
  if (fs.existsSync(bundled)) return bundled + path.sep;
  const require = createRequire(import.meta.url);
  return path.join(path.dirname(require.resolve('pdfjs-dist/package.json')), 'standard_fonts') + path.sep;
}

let pdfjsLoaded;
async function pdfjs() {
  pdfjsLoaded ??= (async () => {
    // The worker runs on this thread: pdf.js takes its handler from globalThis.pdfjsWorker.
    globalThis.pdfjsWorker ??= await import('pdfjs-dist/legacy/build/pdf.worker.mjs');
    return import('pdfjs-dist/legacy/build/pdf.mjs');
  })();
  return pdfjsLoaded;
}

async function renderFirstPage(document) {
  let canvasModule;
  try {
    canvasModule = await import('@napi-rs/canvas');
  } catch (error) {
    console.warn(`PDF covers are not drawn: @napi-rs/canvas cannot be loaded (${error.message})`);
    return null;
  }
  try {
    const page = await document.getPage(1);
    const box = page.getViewport({ scale: 1 });
    if (box.width <= 1 || box.height <= 1) return null;
    const scale = Math.min(kMaxCoverDpi / 72, kCoverWidth / box.width);
    const viewport = page.getViewport({ scale });
    const canvas = canvasModule.createCanvas(Math.ceil(viewport.width), Math.ceil(viewport.height));
    await page.render({ canvas, canvasContext: canvas.getContext('2d'), viewport }).promise;
    page.cleanup();
    return Buffer.from(await canvas.encode('png'));
  } catch (error) {
    console.warn(`the first page of a PDF could not be drawn: ${error.message}`);
    return null;
  }
}

export async function readPdf(file, _kind, fail) {
  const { getDocument } = await pdfjs();
  const data = new Uint8Array(await fs.promises.readFile(file));
  const task = getDocument({
    data,
    standardFontDataUrl: standardFontsDirectory(),
    isEvalSupported: false,
    disableFontFace: true,
    useSystemFonts: false,
    verbosity: 0,
  });
  let document;
  try {
    document = await task.promise;
  } catch (error) {
    await task.destroy();
    if (error?.name === 'PasswordException') throw fail('The PDF is protected by a password.');
    throw fail('The file is not a readable PDF.');
  }
  try {
    if (document.numPages < 1) throw fail('The PDF has no pages.');
    const { info } = await document.getMetadata();
    const text = (value) => (typeof value === 'string' ? value : '');
    return { title: text(info?.Title), author: text(info?.Author), publisher: '', cover: await renderFirstPage(document) };
  } finally {
    await document.destroy();
  }
}
