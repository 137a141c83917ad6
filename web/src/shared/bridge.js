// The page's end of the web channel: one object, "reader", with a signal that carries the
// application's messages as JSON text and a method that takes the page's messages.
// Messages the page does not understand (bad JSON, no "type", an unknown type) are dropped.

/* global QWebChannel, qt */

const handlers = new Map()
let reader = null
const outbox = []

export const on = (type, handler) => handlers.set(type, handler)

export const send = message => {
    const text = JSON.stringify(message)
    if (reader) reader.send(text)
    else outbox.push(text)
}

const dispatch = text => {
    let message
    try {
        message = JSON.parse(text)
    } catch {
        console.warn('Ignored a message that is not JSON')
        return
    }
    if (!message || typeof message !== 'object' || Array.isArray(message)) return
    const handler = handlers.get(message.type)
    if (!handler) return
    Promise.resolve()
        .then(() => handler(message))
        .catch(error => console.error(`Handling "${message.type}" failed: ${error?.stack ?? error}`))
}

export const connect = () => {
    if (typeof QWebChannel === 'undefined' || typeof qt === 'undefined') {
        console.error('No web channel: the page runs outside Korvel')
        return
    }
    new QWebChannel(qt.webChannelTransport, channel => {
        const object = channel.objects.reader
        object.message.connect(dispatch)
        reader = object
        while (outbox.length) reader.send(outbox.shift())
        // Tells the application that it may deliver what it has queued.
        reader.pageReady()
    })
}
