// The page after one visit, with its server stopped: reloaded, it still converts (the WebAssembly
// module), guesses a Russian song's code page (the guesser, loaded only when first needed), plays
// (the synthesizer and its sound set), renders an UltraStar song's audio (its worker) and is
// installable as an app (its manifest and icons).
// The page is served here by a server of this test's own, so that it can be stopped.
import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import { once } from 'node:events';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import { lyricBytes, musicBytes, note, section, songFile } from './songs.mjs';
import { OUTPUT, cardText, chooseFiles, downloadsInto, launchBrowser, unzip, writeSong } from './support.mjs';

const FOLDER = process.env.MELDRIX_PAGE_FOLDER;

let browser;
before(async () => {
    browser = await launchBrowser();
});
after(async () => {
    await browser?.close();
});

// A static server for the built page on a free port: { url, stop() }.
async function startServer() {
    const server = spawn('/usr/bin/python3', ['-u', '-m', 'http.server', '0', '--bind', '127.0.0.1', '--directory', FOLDER],
        { stdio: ['ignore', 'pipe', 'pipe'] });
    let output = '';
    server.stdout.on('data', (chunk) => { output += chunk; });
    for (let waited = 0; !/port (\d+)/.test(output); waited += 50) {
        if (waited > 10000 || server.exitCode !== null) throw new Error(`the server did not start: ${output}`);
        await new Promise((resolve) => setTimeout(resolve, 50));
    }
    const url = `http://127.0.0.1:${/port (\d+)/.exec(output)[1]}/`;
    return {
        url,
        async stop() {
            if (server.exitCode !== null || server.signalCode !== null) return;
            const exited = once(server, 'exit');
            server.kill();
            await exited;
        },
    };
}

const RUSSIAN = ['Калинка, калинка, калинка моя', 'В саду ягода малинка моя'];

// A song whose words are RUSSIAN in Windows-1251, a line each.
function russianSong() {
    const bytes = execFileSync('iconv', ['-f', 'UTF-8', '-t', 'CP1251'], { input: `${RUSSIAN.join('\r')}\r` });
    const music = musicBytes(Array.from({ length: 16 }, (_, step) => note(step % 12)));
    return writeSong('калинка-offline.zuno', songFile(section(lyricBytes(bytes.toString('latin1'))), section(music)));
}

describe('the page offline', { skip: !FOLDER && 'MELDRIX_PAGE_FOLDER is not set' }, () => {
    test('after one visit, reloaded with its server stopped: converts, guesses the code page, plays, installable', async () => {
        const server = await startServer();
        const page = await browser.newPage();
        const errors = [];
        page.on('pageerror', (error) => errors.push(error.message));
        try {
            await page.goto(server.url, { waitUntil: 'load' });
            // Kept once the service worker controls the page (it is active once all is cached).
            await page.waitForFunction(() => navigator.serviceWorker.controller !== null, { timeout: 30000 });
            await server.stop();
            await assert.rejects(fetch(server.url), 'the server is stopped');

            await page.reload({ waitUntil: 'load' });
            assert.equal(await page.title(), 'MELDRIX: karaoke songs to MIDI files');
            await chooseFiles(page, [russianSong()]);
            const card = await cardText(page);
            assert.match(card.outcome, /^Converted/, card.outcome);
            assert.deepEqual(card.lyricLines, RUSSIAN, 'the words read in the guessed code page');
            const guess = await page.$eval('.song .code-page select', (select) => select.selectedOptions[0].textContent);
            assert.match(guess, /1251.*\(guess\)/, guess);

            // The synthesizer and its sound set come from what was kept.
            await page.click('.song .player button');
            await page.waitForFunction(() => document.querySelector('.song .player button').textContent === 'Stop', { timeout: 30000 });
            assert.equal(await page.$eval('#line-now', (line) => line.textContent.includes('This browser cannot play')), false);
            await page.click('.song .player button');
            // So do the audio worker's: the UltraStar song is saved with its audio.
            const download = await downloadsInto(browser, path.join(OUTPUT, 'downloads-offline'));
            const saved = await download(async () => {
                await page.click('.song .ultrastar-song');
                await page.waitForFunction(() => document.querySelector('.song .ultrastar-song').textContent === 'Download UltraStar song (.zip)',
                    { timeout: 120000, polling: 100 });
            });
            assert.deepEqual(unzip(path.join(OUTPUT, 'downloads-offline', saved.name), path.join(OUTPUT, 'downloads-offline', 'unzipped')).sort(),
                ['калинка-offline/калинка-offline.txt', 'калинка-offline/калинка-offline.wav']);
            assert.equal(await page.$$eval('.song .render-failure', (failures) => failures.length), 0);

            // Installable: the browser finds nothing missing, and the manifest's icons are there.
            const session = await page.createCDPSession();
            const { installabilityErrors } = await session.send('Page.getInstallabilityErrors');
            assert.deepEqual(installabilityErrors, []);
            const icons = await page.evaluate(async () => {
                const manifest = await (await fetch(document.querySelector('link[rel=manifest]').href)).json();
                return Promise.all(manifest.icons.map(async (icon) => {
                    const image = await createImageBitmap(await (await fetch(icon.src)).blob());
                    return `${icon.sizes} ${image.width}x${image.height}`;
                }));
            });
            assert.deepEqual(icons, ['192x192 192x192', '512x512 512x512']);
            assert.deepEqual(errors, []);
        } finally {
            await page.close();
            await server.stop();
        }
    });
});
