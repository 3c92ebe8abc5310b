// Finding a song among many: the list filtered by name or folder as one types, and sorted by
// name, folder or length (or kept in the order the songs came).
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

// Shows the songs' cards as the search and the order say: cards that do not match are hidden,
// and the cards are put in order in `list`.
export function showSongList(list, songs, { query, order }) {
    for (const song of songs) song.card.classList.toggle('unmatched', query !== '' && !matches(song, query));
    const cards = sortedSongs(songs, order).map((song) => song.card);
    // Moved only when out of order: a list of thousands is not laid out again for nothing.
    if (cards.some((card, index) => list.children[index] !== card)) list.append(...cards);
}
