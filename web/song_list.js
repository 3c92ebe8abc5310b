// Finding a song among many: the list filtered by name or folder as one types (and to the songs
// that need attention), sorted by name, folder or length (or kept in the order the songs came), and
// shown a page at a time.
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

// The list shows SONGS_A_PAGE songs at a time: a page of thousands of cards costs the browser tens
// of milliseconds for every frame it lays out (hit-testing the pointer, painting), however few
// are on the screen, and a page's new cards are laid out at once (about a millisecond
// each on a slow machine) when it is turned to.
export const SONGS_A_PAGE = 50;

// The songs the search asks for (and, with attentionOnly, only those that need attention), in the
// order asked for, and which of them page `page` (from 0) holds: { songs (that page's), found (how
// many in all), pages (at least 1), page (the one given, brought within the pages) }.
export function songsOnPage(songs, { query, order, attentionOnly = false }, page) {
    const wanted = (song) => (!attentionOnly || !song.card.classList.contains('converted')) && (query === '' || matches(song, query));
    const found = sortedSongs(songs.filter(wanted), order);
    const pages = Math.max(1, Math.ceil(found.length / SONGS_A_PAGE));
    const shown = Math.min(Math.max(0, page), pages - 1);
    const first = shown * SONGS_A_PAGE;
    return { songs: found.slice(first, first + SONGS_A_PAGE), found: found.length, pages, page: shown };
}

// Puts `cards` in `list`, in their order: the cards already in place stay (a card's open words,
// its focus, are kept), the others go, the rest come.
export function placeCards(list, cards) {
    const children = list.children;
    let kept = 0;
    while (kept < cards.length && kept < children.length && children[kept] === cards[kept]) ++kept;
    while (children.length > kept) list.lastElementChild.remove();
    list.append(...cards.slice(kept));
}
