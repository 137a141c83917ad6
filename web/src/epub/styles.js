// The CSS that the reading settings give the book's pages, and the page's own colours.

const THEMES = {
    light: { text: '#1b1b1b', background: '#ffffff', link: '#1a56a8' },
    dark: { text: '#e3e3e3', background: '#121212', link: '#8ab4f8' },
}

export const themeOf = settings => THEMES[settings?.theme] ?? THEMES.light

// The faces a reader picks to replace the book's own; any other name (the default,
// "Literata") is only where the book names no face.
const CHOSEN_FACES = new Map([
    ['serif', 'serif'], ['sans-serif', 'sans-serif'], ['OpenDyslexic', '"OpenDyslexic", sans-serif'],
])

const fontFamily = font => {
    if (CHOSEN_FACES.has(font)) return CHOSEN_FACES.get(font)
    const name = String(font ?? '').replace(/["\\<>{};]/g, '').trim()
    return name ? `"${name}", serif` : 'serif'
}

const MARGINS = new Map([['narrow', '3%'], ['medium', '7%'], ['wide', '12%']])

const lineHeight = layout => {
    const value = Number(layout?.lineHeight)
    return Number.isFinite(value) ? Math.min(Math.max(value, 1.2), 2) : 1.5
}

// The paginator's side of the layout: at most this many columns, this much margin.
export const pageLayout = layout => ({
    columns: layout?.columns === 1 ? 1 : 2,
    gap: MARGINS.get(layout?.margins) ?? MARGINS.get('medium'),
})

const fontSize = size => {
    const value = Number(size)
    return Number.isFinite(value) && value > 0 ? Math.min(value, 96) : 16
}

// Given to foliate, which adds it to every section document it shows. foliate paints the
// margins around the text in the colour the document had when it loaded, unless the
// document names its theme's colour in --theme-bg-color: a theme changed later then
// reaches the margins too.
export const bookCss = (settings, layout) => {
    const theme = themeOf(settings)
    // A face the reader picked reaches every element, past the book's own faces (code aside).
    const chosenFace = CHOSEN_FACES.has(settings?.font)
        ? `body, body :not(pre, code, kbd, samp, pre *, code *) { font-family: inherit !important; }`
        : ''
    return `
        html {
            --theme-bg-color: ${theme.background};
            color-scheme: ${settings?.theme === 'dark' ? 'dark' : 'light'};
            color: ${theme.text} !important;
            background: ${theme.background} !important;
            font-family: ${fontFamily(settings?.font)} !important;
            font-size: ${fontSize(settings?.fontSize)}px !important;
        }
        body {
            color: inherit !important;
            background: transparent !important;
            font-size: 1rem !important;
        }
        a:link, a:visited { color: ${theme.link} !important; }
        p, li, blockquote, dd { line-height: ${lineHeight(layout)} !important; }
        ${chosenFace}
        pre { white-space: pre-wrap !important; }
        img, svg, video { max-width: 100%; }
    `
}

export const applyPageTheme = settings => {
    const theme = themeOf(settings)
    document.documentElement.style.setProperty('--page-text', theme.text)
    document.documentElement.style.setProperty('--page-background', theme.background)
}
