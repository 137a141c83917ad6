// A plain message in the middle of the page, for files that cannot be shown.

export const showNotice = (title, detail) => {
    let box = document.getElementById('notice')
    if (!box) {
        box = document.createElement('div')
        box.id = 'notice'
        box.setAttribute('role', 'alert')
        document.body.append(box)
    }
    box.replaceChildren()
    const heading = document.createElement('h1')
    heading.textContent = title
    box.append(heading)
    if (detail) {
        const text = document.createElement('p')
        text.textContent = detail
        box.append(text)
    }
    box.hidden = false
}

export const hideNotice = () => {
    const box = document.getElementById('notice')
    if (box) box.hidden = true
}

// Reads a local file as bytes. file: URLs answer with status 0, so success is judged by
// whether bytes came back.
export const readLocalFile = path => new Promise((resolve, reject) => {
    const url = new URL('file://')
    url.pathname = path.replace(/\\/g, '/')
    const request = new XMLHttpRequest()
    request.open('GET', url.href)
    request.responseType = 'arraybuffer'
    request.onload = () => {
        const ok = request.status === 200 || (request.status === 0 && request.response)
        if (ok) resolve(request.response)
        else reject(new Error('The file could not be read.'))
    }
    request.onerror = () => reject(new Error('The file could not be found or read.'))
    request.send()
})
