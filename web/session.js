// What the device is told while a song plays: keep the screen on (a screen wake lock, held while
// the song plays, given up when it pauses or stops, asked for again when the page comes back into
// view, since the browser gives it up whenever the page is hidden), and what plays, with the
// controls a lock screen or a keyboard's media keys offer (the Media Session). Browsers without
// either simply go without.

let wanted = false;  // a song is playing (not paused): the screen stays on
let sentinel = null; // the wake lock held, or a promise of it while asked for

async function holdScreen() {
    if (sentinel || !navigator.wakeLock || document.visibilityState !== 'visible') return;
    const asked = navigator.wakeLock.request('screen');
    sentinel = asked;
    try {
        const held = await asked;
        if (sentinel !== asked) {
            held.release();  // given up while asked for
            return;
        }
        sentinel = held;
        // The browser gives it up when the page is hidden: asked for again when it is back.
        held.addEventListener('release', () => {
            if (sentinel === held) sentinel = null;
        });
    } catch {
        if (sentinel === asked) sentinel = null;  // refused (a battery saver, a policy): the song plays on
    }
}

function releaseScreen() {
    const held = sentinel;
    sentinel = null;
    if (held && !(held instanceof Promise)) held.release().catch(() => {});
}

document.addEventListener('visibilitychange', () => {
    if (wanted && document.visibilityState === 'visible') holdScreen();
});

const session = navigator.mediaSession ?? null;

// The controls offered: play and pause (functions).
export function offerControls({ play, pause }) {
    if (!session) return;
    session.setActionHandler('play', play);
    session.setActionHandler('pause', pause);
}

// "Next track": a function, or null while nothing comes next (the control is not offered).
export function offerNext(next) {
    if (!session) return;
    try {
        session.setActionHandler('nexttrack', next);
    } catch {
        // a browser that offers no "next track"
    }
}

// A song started or resumed: name, the song's name.
export function songPlaying(name) {
    wanted = true;
    holdScreen();
    if (!session) return;
    if (session.metadata?.title !== name) session.metadata = new MediaMetadata({ title: name });
    session.playbackState = 'playing';
}

export function songPaused() {
    wanted = false;
    releaseScreen();
    if (session) session.playbackState = 'paused';
}

export function songStopped() {
    wanted = false;
    releaseScreen();
    if (!session) return;
    session.metadata = null;
    session.playbackState = 'none';
}
