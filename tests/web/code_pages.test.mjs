// The page's code pages are the program's: the same table (src/text/code_pages.tsv, written into
// the page when it is built) and the same decision over a detector's answer. Every name and answer
// of the table, and the answers listed for both sides' tests (tests/code_page_answers.tsv, which
// the program's unit test reads too), come to the same code page as in the program.
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import path from 'node:path';
import { test } from 'node:test';
import { fileURLToPath } from 'node:url';

const ROOT = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
const { CODE_PAGES, codePageNamed, codePageOfAnswer } = await import(path.join(ROOT, 'build/web/code_pages.js'));

// The lines of a tab-separated file, comments left out, each split at its tabs.
function rowsOf(file) {
    return readFileSync(path.join(ROOT, file), 'utf8').split('\n').filter((line) => line !== '' && !line.startsWith('#'))
        .map((line) => line.split('\t'));
}
const namesOf = (list) => (list === '-' ? [] : list.split(','));
const keyOf = (name) => name.toLowerCase().replace(/[-_]/g, '');
const answerOf = (answer, words = null) => codePageOfAnswer(answer, words)?.name ?? '-';

test('every name and answer of the table is its code page, as in the program', () => {
    const table = rowsOf('src/text/code_pages.tsv');
    assert.deepEqual(CODE_PAGES.map((page) => page.name), table.map((row) => row[0]));
    const answers = table.flatMap((row) => namesOf(row[7]).map(keyOf));
    for (const row of table) {
        assert.equal(codePageNamed(row[0]).name, row[0]);
        for (const alias of namesOf(row[1])) {
            if (!answers.includes(keyOf(alias))) assert.equal(answerOf(alias.toUpperCase()), row[0], alias);
        }
        for (const answer of namesOf(row[7])) assert.equal(answerOf(answer.toUpperCase()), row[0], answer);
    }
});

test('the detectors\' answers listed for both sides come to the program\'s code pages', () => {
    for (const [answer, page, heldByte] of rowsOf('tests/code_page_answers.tsv')) {
        // Words that hold the byte given (in hex), or plain ASCII ones.
        const words = Uint8Array.from([0x6c, 0x61, ...(heldByte ? [parseInt(heldByte, 16)] : [])]);
        assert.equal(answerOf(answer ?? '', words), page, `the answer "${answer}" for words holding ${heldByte}`);
        if (!heldByte) assert.equal(answerOf(answer ?? ''), page, `the answer "${answer}"`);
    }
});
