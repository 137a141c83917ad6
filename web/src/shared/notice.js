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

// Reads the opened item as bytes. The application serves it from the page's own site; a
// URL of any other place is not read.
export const readItem = address => new Promise((resolve, reject) => {
    let url
    try {
        url = new URL(address, location.href)
    } catch {
        reject(new Error('The file could not be found or read.'))
        return
    }
    if (url.protocol !== location.protocol || url.host !== location.host) {
        reject(new Error('The file is not one this page may read.'))
        return
    }
    const request = new XMLHttpRequest()
    request.open('GET', url.href)
    request.responseType = 'arraybuffer'
    request.onload = () => {
        if (request.status === 200 && request.response) resolve(request.response)
        else reject(new Error('The file could not be found or read.'))
    }
    request.onerror = () => reject(new Error('The file could not be found or read.'))
    request.send()
})
