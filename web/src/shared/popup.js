// One small floating button (Highlight or Remove) near a place in the page.

let current = null

export const hidePopup = () => {
    current?.remove()
    current = null
}

// rect: the place in the top page's coordinates.
export const showPopup = (id, label, rect, action) => {
    hidePopup()
    const button = document.createElement('button')
    button.id = id
    button.className = 'popup'
    button.type = 'button'
    button.textContent = label
    button.addEventListener('pointerdown', event => event.preventDefault())
    button.addEventListener('click', event => {
        event.preventDefault()
        event.stopPropagation()
        hidePopup()
        action()
    })
    document.body.append(button)
    const width = button.offsetWidth
    const height = button.offsetHeight
    const left = Math.max(4, Math.min(innerWidth - width - 4, rect.left + rect.width / 2 - width / 2))
    const above = rect.top - height - 8
    const top = above >= 4 ? above : Math.min(innerHeight - height - 4, rect.bottom + 8)
    button.style.left = `${left}px`
    button.style.top = `${top}px`
    current = button
}
