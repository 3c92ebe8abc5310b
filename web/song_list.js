// Finding a song among many: the list filtered by name or folder as one types (and to the songs
// that need attention), and sorted by name, folder or length (or kept in the order the songs came).
//   song: { path, name, summary (with seconds, when converted), card }

// A text as searched: lower case, accents kept (a search for "é" finds "é" only).
function searchable(text) {
    return text.toLocaleLowerCase();
}

// Whether the song matches every word typed, in its name or its folders.
export function matches(song, query) {
    const path = searchable(song.path);
    return searchable(query).split(/\s+/).filter(Boolean).every((word) => path.includes(word));
}

const collator = new Intl.Collator(undefined, { numeric: true, sensitivity: 'base' });
const folderOf = (song) => song.path.slice(0, song.path.length - song.name.length);

// The songs in the order asked for: 'added' (as they came), 'name', 'folder' (then name) or
// 'length' (longest last; songs not converted last of all). A new array; the songs stay as they are.
export function sortedSongs(songs, order) {
    const sorted = [...songs];
    const byName = (a, b) => collator.compare(a.name, b.name);
    if (order === 'name') sorted.sort(byName);
    if (order === 'folder') sorted.sort((a, b) => collator.compare(folderOf(a), folderOf(b)) || byName(a, b));
    if (order === 'length') {
        const seconds = (song) => song.summary?.seconds ?? Infinity;
        sorted.sort((a, b) => seconds(a) - seconds(b) || byName(a, b));
    }
    return sorted;
}

// Puts in `list` the cards of the songs the search asks for (and, with attentionOnly, only those
// that need attention), in the order asked for. The others are taken out of the page rather than
// hidden: hiding a thousand cards costs the browser seconds. The cards are taken out and put in
// CARDS_A_TASK at a time, the page's thread let go between; a newer call takes over from an
// older one still at work. Resolves once the list is as asked.
const CARDS_A_TASK = 100;
let latest = 0;

export async function showSongList(list, songs, { query, order, attentionOnly = false }) {
    const mine = ++latest;
    const wanted = (song) => (!attentionOnly || !song.card.classList.contains('converted')) && (query === '' || matches(song, query));
    const cards = sortedSongs(songs.filter(wanted), order).map((song) => song.card);
    // The cards already in place stay; those after them go, from the last, then the rest come.
    const children = list.children;
    let kept = 0;
    while (kept < cards.length && kept < children.length && children[kept] === cards[kept]) ++kept;
    for (let done = 0; children.length > kept; ++done) {
        if (done > 0 && done % CARDS_A_TASK === 0 && !(await nextTask(mine))) return;
        list.lastElementChild.remove();
    }
    for (let from = kept; from < cards.length; from += CARDS_A_TASK) {
        if (from > kept && !(await nextTask(mine))) return;
        list.append(...cards.slice(from, from + CARDS_A_TASK));
    }
}

// Calls off an arrangement still at work (the list is emptied otherwise: its cards must not come back).
export function stopArranging() {
    ++latest;
}

// Lets the page's thread go until the next frame has been drawn (each frame lays out one batch,
// not several), or 100 ms in a hidden page, which draws none; false when a newer arrangement has
// begun meanwhile.
async function nextTask(mine) {
    await new Promise((resolve) => {
        requestAnimationFrame(() => setTimeout(resolve, 0));
        setTimeout(resolve, 100);
    });
    return mine === latest;
}
