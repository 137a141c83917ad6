// A highlight's position text: "/<page>/<rectangles>", the page 1-based, the rectangles
// "left,top,right,bottom" separated by ";" in the page's own units (scale 1, top-left
// origin). The application reads only the page number from it.

const round = value => Math.round(value * 100) / 100

export const formatPosition = (page, rects) =>
    `/${page}/` + rects.map(r => [r.left, r.top, r.right, r.bottom].map(round).join(',')).join(';')

export const parsePosition = text => {
    if (typeof text !== 'string') return null
    const match = /^.(\d+)\/(.*)$/s.exec(text)
    if (!match) return null
    const page = Number.parseInt(match[1], 10)
    const rects = match[2].split(';').map(part => part.split(',').map(Number))
        .filter(values => values.length === 4 && values.every(Number.isFinite))
        .map(([left, top, right, bottom]) => ({ left, top, right, bottom }))
    return page > 0 ? { page, rects } : null
}

// Client rectangles of a selection that fall on one page, in that page's units.
export const rectsOnPage = (clientRects, pageBox, scale) => {
    const rects = []
    for (const rect of clientRects) {
        if (rect.width < 0.5 || rect.height < 0.5) continue
        const left = Math.max(rect.left, pageBox.left)
        const right = Math.min(rect.right, pageBox.right)
        const top = Math.max(rect.top, pageBox.top)
        const bottom = Math.min(rect.bottom, pageBox.bottom)
        if (right <= left || bottom <= top) continue
        rects.push({
            left: (left - pageBox.left) / scale,
            top: (top - pageBox.top) / scale,
            right: (right - pageBox.left) / scale,
            bottom: (bottom - pageBox.top) / scale,
        })
    }
    return rects
}
