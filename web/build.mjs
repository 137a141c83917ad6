// Bundles the two reader pages into plain scripts for QtWebEngine 6.4 (Chromium 102):
//   node build.mjs <output directory>
// writes <output>/epub-reader/{index.html,reader.js,reader.css} and the same for pdf-reader.
//   node build.mjs --bench <output directory>
// writes the floors of bench_open_book instead: foliate-js and pdf.js with nothing around them.
import { build } from 'esbuild'
import { copyFile, mkdir, readFile, writeFile } from 'node:fs/promises'
import { dirname, join } from 'node:path'
import { fileURLToPath } from 'node:url'

const here = dirname(fileURLToPath(import.meta.url))
const bench = process.argv[2] === '--bench'
const out = process.argv[bench ? 3 : 2]
if (!out) {
    console.error('usage: node build.mjs [--bench] <output directory>')
    process.exit(2)
}

const options = {
    bundle: true,
    format: 'iife',
    target: 'chrome102',
    minify: true,
    sourcemap: false,
    legalComments: 'eof',
    logLevel: 'warning',
}

if (bench) {
    await mkdir(out, { recursive: true })
    for (const name of ['epub-alone', 'pdf-alone']) {
        await build({ ...options, entryPoints: [join(here, 'bench', `${name}.js`)], outfile: join(out, `${name}.js`) })
        await copyFile(join(here, 'bench', `${name}.html`), join(out, `${name}.html`))
    }
    process.exit(0)
}

const pages = [
    { name: 'epub-reader', source: 'src/epub' },
    { name: 'pdf-reader', source: 'src/pdf' },
]

for (const page of pages) {
    const dir = join(out, page.name)
    await mkdir(dir, { recursive: true })
    await build({ ...options, entryPoints: [join(here, page.source, 'main.js')], outfile: join(dir, 'reader.js') })
    await copyFile(join(here, page.source, 'index.html'), join(dir, 'index.html'))
    const css = await readFile(join(here, 'src/shared/page.css'), 'utf8')
    await writeFile(join(dir, 'reader.css'), css)
}
