// The name of the channel over which the page tells the audience's screen what its karaoke view
// shows: { hello: true } from a screen just opened; { view: { open, syllables, sung, wipe, next,
// dots, theme, size } } from the page.
export const AUDIENCE_CHANNEL = 'meldrix-audience';
