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

// foliate shows each section in an iframe sandboxed with "allow-same-origin allow-scripts",
// which would let a script that got in lift the sandbox. The pages keep only
// "allow-same-origin" (foliate reaches into the section documents; nothing in them runs).
// The build fails if foliate no longer says it where expected.
const SANDBOX = "setAttribute('sandbox', 'allow-same-origin allow-scripts')"
const sectionSandbox = {
    name: 'section-sandbox',
    setup(build) {
        build.onLoad({ filter: /foliate-js[\\/](paginator|fixed-layout)\.js$/ }, async args => {
            const source = await readFile(args.path, 'utf8')
            if (!source.includes(SANDBOX))
                throw new Error(`${args.path}: the section sandbox was not found`)
            return { contents: source.replaceAll(SANDBOX, "setAttribute('sandbox', 'allow-same-origin')"), loader: 'js' }
        })
    },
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
    await build({ ...options, plugins: [sectionSandbox], entryPoints: [join(here, page.source, 'main.js')],
        outfile: join(dir, 'reader.js') })
    await copyFile(join(here, page.source, 'index.html'), join(dir, 'index.html'))
    const css = await readFile(join(here, 'src/shared/page.css'), 'utf8')
    await writeFile(join(dir, 'reader.css'), css)
}
