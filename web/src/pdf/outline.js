// The document's outline as document-form table-of-contents items: title, 1-based page
// number, sub-items. Entries whose target page cannot be found take their first
// sub-entry's page; entries with neither are left out.

const pageOfDestination = async (pdf, dest) => {
    try {
        const explicit = typeof dest === 'string' ? await pdf.getDestination(dest) : dest
        if (!Array.isArray(explicit) || explicit.length === 0) return null
        const target = explicit[0]
        if (Number.isInteger(target)) return target + 1
        if (target && typeof target === 'object') return (await pdf.getPageIndex(target)) + 1
    } catch (error) {
        console.warn(`An outline entry points nowhere: ${error?.message ?? error}`)
    }
    return null
}

const convert = async (pdf, items) => {
    const result = []
    for (const item of items ?? []) {
        const subitems = await convert(pdf, item.items)
        const page = (item.dest ? await pageOfDestination(pdf, item.dest) : null)
            ?? subitems[0]?.pageNumber ?? null
        if (page === null) continue
        result.push({ title: String(item.title ?? '').trim(), pageNumber: page, subitems })
    }
    return result
}

export const readOutline = async pdf => {
    try {
        return await convert(pdf, await pdf.getOutline())
    } catch (error) {
        console.warn(`The outline could not be read: ${error?.message ?? error}`)
        return []
    }
}
