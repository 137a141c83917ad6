// Bundles the two reader pages into plain scripts for QtWebEngine 6.4 (Chromium 102):
//   node build.mjs <output directory>
// writes <output>/epub-reader/{index.html,reader.js,reader.css} and the same for pdf-reader.
import { build } from 'esbuild'
import { copyFile, mkdir, readFile, writeFile } from 'node:fs/promises'
import { dirname, join } from 'node:path'
import { fileURLToPath } from 'node:url'

const here = dirname(fileURLToPath(import.meta.url))
const out = process.argv[2]
if (!out) {
    console.error('usage: node build.mjs <output directory>')
    process.exit(2)
}

const pages = [
    { name: 'epub-reader', source: 'src/epub' },
    { name: 'pdf-reader', source: 'src/pdf' },
]

for (const page of pages) {
    const dir = join(out, page.name)
    await mkdir(dir, { recursive: true })
    await build({
        entryPoints: [join(here, page.source, 'main.js')],
        outfile: join(dir, 'reader.js'),
        bundle: true,
        format: 'iife',
        target: 'chrome102',
        minify: true,
        sourcemap: false,
        legalComments: 'eof',
        logLevel: 'warning',
    })
    await copyFile(join(here, page.source, 'index.html'), join(dir, 'index.html'))
    const css = await readFile(join(here, 'src/shared/page.css'), 'utf8')
    await writeFile(join(dir, 'reader.css'), css)
}
