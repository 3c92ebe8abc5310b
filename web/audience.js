// The audience's screen: a window of its own (on a second display, a TV) showing the words of the
// song playing in the page that opened it, and nothing else: the line being sung with its
// syllable filled, the next line, the dots counting the singer in, in the player's colours and
// size. The page tells it what its view shows (karaoke.js, over the AUDIENCE_CHANNEL); this
// screen fits the line to its own width. A click or F puts it in full screen.
import { AUDIENCE_CHANNEL } from './audience_channel.js';
import { FittedLine } from './line_fit.js';

const panel = document.getElementById('audience');
const lineNow = document.getElementById('line-now');
const lineNext = document.getElementById('line-next');
const countdown = document.getElementById('countdown');
const fitted = new FittedLine(lineNow, () => document.fullscreenElement === panel);
let shownSyllables = null;  // the syllables of the line shown, as text
let last = null;            // the view as last told

function show(view) {
    last = view;
    if (view.theme) panel.dataset.theme = view.theme;
    else delete panel.dataset.theme;
    panel.style.setProperty('--words-scale', view.size);
    const syllables = view.open ? view.syllables : [];
    const key = JSON.stringify(syllables);
    if (key !== shownSyllables) {
        lineNow.replaceChildren(...syllables.map((text) => Object.assign(document.createElement('span'), { textContent: text })));
        shownSyllables = key;
        fitted.fit();
    }
    const spans = lineNow.children;
    for (let index = 0; index < spans.length; ++index) {
        spans[index].className = index < view.sung ? 'sung' : index === view.sung ? 'singing' : '';
    }
    if (view.sung >= 0 && view.sung < spans.length) spans[view.sung].style.setProperty('--wipe', view.wipe);
    fitted.showPart(Math.max(view.sung, 0));
    lineNext.textContent = view.open ? view.next : '';
    countdown.textContent = view.open ? view.dots : '';
}

const channel = new BroadcastChannel(AUDIENCE_CHANNEL);
channel.onmessage = ({ data }) => {
    if (data.view) show(data.view);
};
channel.postMessage({ hello: true });  // the page tells a screen just opened what it shows

function fullScreen() {
    if (document.fullscreenElement) document.exitFullscreen();
    else panel.requestFullscreen().catch(() => {});
}
panel.addEventListener('click', fullScreen);
document.addEventListener('keydown', (event) => {
    if ((event.key === 'f' || event.key === 'F') && !event.altKey && !event.ctrlKey && !event.metaKey) fullScreen();
});
// A new size fits the line again.
function fitAgain() {
    shownSyllables = null;
    if (last) show(last);
}
window.addEventListener('resize', fitAgain);
document.addEventListener('fullscreenchange', fitAgain);
