// The queue: songs to sing one after another, added from their cards, moved up and down, taken
// off, and started with "Play the queue". The karaoke view takes the next one when a song ends.
// A song may be queued more than once (two singers, one song): each entry is its own.
//   song: the page's song (app.js), with path and play() (cards.js), which starts it now.

const section = document.getElementById('queue');
const list = document.getElementById('queue-list');
const heading = document.getElementById('queue-heading');
const playQueue = document.getElementById('play-queue');

let entries = [];  // { song, id }, the next one first
let nextId = 1;
const listeners = [];

// Tells `listener` of every change, and once now.
export function onQueueChange(listener) {
    listeners.push(listener);
    listener();
}

export function queuedSongs() {
    return entries.map((entry) => entry.song);
}

export function addToQueue(song) {
    entries.push({ song, id: nextId++ });
    changed();
}

// Puts a song back first in the queue (its turn was called off).
export function putBackFirst(song) {
    entries.unshift({ song, id: nextId++ });
    changed();
}

// The next song, taken off the queue; null when it is empty.
export function takeNext() {
    const entry = entries.shift();
    if (entry) changed();
    return entry?.song ?? null;
}

export function clearQueue() {
    entries = [];
    changed();
}

function move(id, by) {
    const from = entries.findIndex((entry) => entry.id === id);
    const to = from + by;
    if (from < 0 || to < 0 || to >= entries.length) return;
    const [entry] = entries.splice(from, 1);
    entries.splice(to, 0, entry);
    changed({ id, action: by < 0 ? 'up' : 'down' });
}

function remove(id) {
    const at = entries.findIndex((entry) => entry.id === id);
    if (at < 0) return;
    entries.splice(at, 1);
    // The keyboard stays in the queue: on the entry that took its place, or the one before.
    const beside = entries[Math.min(at, entries.length - 1)];
    changed(beside ? { id: beside.id, action: 'remove' } : null);
}

// The list drawn again. `focus` ({ id, action }) keeps the keyboard on the button it was on (or
// on one beside it, where that one is now off), as the list is drawn anew.
function changed(focus = null) {
    draw();
    const item = focus && list.querySelector(`[data-id="${focus.id}"]`);
    if (item) {
        const button = item.querySelector(`[data-action="${focus.action}"]`);
        (button.disabled ? item.querySelector('button:not(:disabled)') : button)?.focus();
    }
    for (const listener of listeners) listener();
}

function draw() {
    section.hidden = entries.length === 0;
    heading.textContent = `Queue: ${entries.length} ${entries.length === 1 ? 'song' : 'songs'}`;
    list.replaceChildren(...entries.map((entry, index) => {
        const item = element('li', { className: 'queued' });
        item.dataset.id = String(entry.id);
        const name = element('span', { className: 'queued-name', textContent: entry.song.path });
        const button = (action, text, disabled, onClick) => {
            const made = element('button', { type: 'button', className: 'button secondary', textContent: text, disabled });
            made.dataset.action = action;
            // The name a screen reader says starts with the words shown, then says which song.
            made.setAttribute('aria-label', `${text}: ${entry.song.path}`);
            made.addEventListener('click', onClick);
            return made;
        };
        item.append(name,
            button('up', 'Up', index === 0, () => move(entry.id, -1)),
            button('down', 'Down', index === entries.length - 1, () => move(entry.id, 1)),
            button('remove', 'Remove', false, () => remove(entry.id)));
        return item;
    }));
}

function element(tag, properties) {
    return Object.assign(document.createElement(tag), properties);
}

playQueue.addEventListener('click', () => takeNext()?.play());
draw();
