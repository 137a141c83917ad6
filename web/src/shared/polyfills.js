// QtWebEngine 6.4 runs Chromium 102. These fill the few gaps the reader libraries meet there.

if (!Object.groupBy) {
    Object.groupBy = (items, keyOf) => {
        const groups = Object.create(null)
        let index = 0
        for (const item of items) {
            const key = keyOf(item, index++)
            ;(groups[key] ??= []).push(item)
        }
        return groups
    }
}

if (!Map.groupBy) {
    Map.groupBy = (items, keyOf) => {
        const groups = new Map()
        let index = 0
        for (const item of items) {
            const key = keyOf(item, index++)
            if (!groups.has(key)) groups.set(key, [])
            groups.get(key).push(item)
        }
        return groups
    }
}

if (!Array.prototype.toSorted) {
    Object.defineProperty(Array.prototype, 'toSorted', {
        value(compare) { return [...this].sort(compare) },
        writable: true, configurable: true,
    })
}

if (!Array.prototype.toReversed) {
    Object.defineProperty(Array.prototype, 'toReversed', {
        value() { return [...this].reverse() },
        writable: true, configurable: true,
    })
}

if (!Promise.withResolvers) {
    Promise.withResolvers = () => {
        let resolve, reject
        const promise = new Promise((res, rej) => { resolve = res; reject = rej })
        return { promise, resolve, reject }
    }
}
