// Renders a song's music to audio off the page's thread, for singing games: the song's MIDI file
// played by a General MIDI synthesizer (spessasynth_core) with the page's sound set (TimGM6mb,
// read once by this worker), 44.1 kHz stereo, the song's length and a 2 s tail for the last notes
// and the echo to fade, as the program renders it. Songs are rendered one at a time, as asked.
//   in:  { id, midi (a Uint8Array), seconds (the song's length) }
//   out: { id, type: 'progress', fraction } at most every 0.1 s, then
//        { id, type: 'done', wav (a Blob: 16-bit WAV) } or { id, type: 'failed', message }
import { BasicMIDI, SoundBankLoader, SpessaSynthProcessor, SpessaSynthSequencer, audioToWav } from './vendor/spessasynth_core.js';

const SOUND_SET = 'sounds/TimGM6mb.sf3';
const SAMPLE_RATE = 44100;
const TAIL_SECONDS = 2;
// The synthesizer's own block: its controllers and LFOs move between blocks.
const BLOCK = 128;

let soundSet = null;  // a promise of the parsed sound set
let work = Promise.resolve();  // the songs are rendered one after another

function loadSoundSet() {
    soundSet ??= (async () => {
        const response = await fetch(SOUND_SET);
        if (!response.ok) throw new Error(`the sound set could not be loaded (${response.status})`);
        return SoundBankLoader.fromArrayBuffer(await response.arrayBuffer());
    })().catch((error) => {
        soundSet = null;
        throw error;
    });
    return soundSet;
}

self.onmessage = ({ data: job }) => {
    work = work.then(async () => {
        try {
            const wav = await render(job);
            self.postMessage({ id: job.id, type: 'done', wav });
        } catch (error) {
            self.postMessage({ id: job.id, type: 'failed', message: error.message });
        }
    });
};

async function render({ id, midi, seconds }) {
    const synth = new SpessaSynthProcessor(SAMPLE_RATE, { eventsEnabled: false });
    synth.soundBankManager.addSoundBank(await loadSoundSet(), 'main');
    await synth.processorInitialized;
    synth.setSystemParameter('autoAllocateVoices', true);  // a dense song loses no notes
    const sequencer = new SpessaSynthSequencer(synth);
    // Time 0 is the song's start, as its UltraStar text counts it: no silence is skipped.
    sequencer.skipToFirstNoteOn = false;
    sequencer.loopCount = 0;
    sequencer.loadNewSongList([BasicMIDI.fromArrayBuffer(midi.slice().buffer)]);
    sequencer.play();

    const frames = Math.round(seconds * SAMPLE_RATE) + TAIL_SECONDS * SAMPLE_RATE;
    const left = new Float32Array(frames);
    const right = new Float32Array(frames);
    let told = performance.now();
    for (let done = 0; done < frames; done += BLOCK) {
        sequencer.processTick();
        synth.process(left, right, done, Math.min(BLOCK, frames - done));
        if (performance.now() - told >= 100) {
            told = performance.now();
            self.postMessage({ id, type: 'progress', fraction: done / frames });
        }
    }
    // audioToWav writes 16-bit samples, scaled so that the loudest is full scale.
    return new Blob([audioToWav([left, right], SAMPLE_RATE)], { type: 'audio/wav' });
}
