// A zip archive of files stored as they are (no compression: MIDI files are small), for the
// "download all" button. Names are UTF-8. The archive is a Blob made of the files' own Blobs,
// so building it copies none of their bytes.

// Eight tables: TABLES[k][n] is the crc of byte n followed by k zero bytes, so the loop takes
// eight bytes a step (a converted song's every byte goes through it).
const CRC_TABLES = (() => {
    const tables = Array.from({ length: 8 }, () => new Uint32Array(256));
    for (let n = 0; n < 256; ++n) {
        let c = n;
        for (let k = 0; k < 8; ++k) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
        tables[0][n] = c >>> 0;
    }
    for (let n = 0; n < 256; ++n) {
        for (let k = 1; k < 8; ++k) tables[k][n] = tables[0][tables[k - 1][n] & 0xff] ^ (tables[k - 1][n] >>> 8);
    }
    return tables;
})();

export function crc32(bytes) {
    const [t0, t1, t2, t3, t4, t5, t6, t7] = CRC_TABLES;
    let crc = 0xffffffff;
    let i = 0;
    for (const whole = bytes.length - (bytes.length % 8); i < whole; i += 8) {
        const low = crc ^ (bytes[i] | (bytes[i + 1] << 8) | (bytes[i + 2] << 16) | (bytes[i + 3] << 24));
        crc = t7[low & 0xff] ^ t6[(low >>> 8) & 0xff] ^ t5[(low >>> 16) & 0xff] ^ t4[low >>> 24]
            ^ t3[bytes[i + 4]] ^ t2[bytes[i + 5]] ^ t1[bytes[i + 6]] ^ t0[bytes[i + 7]];
    }
    for (; i < bytes.length; ++i) crc = t0[(crc ^ bytes[i]) & 0xff] ^ (crc >>> 8);
    return (crc ^ 0xffffffff) >>> 0;
}

// files: [{ name, blob, crc }] with distinct names, crc the crc32 of the blob's bytes. Returns
// the archive as a Blob.
export function makeZip(files, date = new Date()) {
    const encoder = new TextEncoder();
    const time = (date.getHours() << 11) | (date.getMinutes() << 5) | (date.getSeconds() >> 1);
    const day = ((Math.max(date.getFullYear(), 1980) - 1980) << 9) | ((date.getMonth() + 1) << 5) | date.getDate();
    const UTF8_NAMES = 0x0800;
    const local = [];
    const central = [];
    let offset = 0;
    for (const file of files) {
        const name = encoder.encode(file.name);
        const size = file.blob.size;
        // The fields a local header and a central directory entry share, from "version needed".
        const common = [u16(20), u16(UTF8_NAMES), u16(0), u16(time), u16(day), u32(file.crc),
            u32(size), u32(size), u16(name.length), u16(0)];
        local.push(concat([u32(0x04034b50), ...common, name]), file.blob);
        central.push(u32(0x02014b50), u16(20), ...common, u16(0), u16(0), u16(0), u32(0), u32(offset), name);
        offset += 30 + name.length + size;
    }
    const centralDirectory = concat(central);
    const end = concat([u32(0x06054b50), u16(0), u16(0), u16(files.length), u16(files.length),
        u32(centralDirectory.length), u32(offset), u16(0)]);
    return new Blob([...local, centralDirectory, end], { type: 'application/zip' });
}

function u16(value) {
    return Uint8Array.of(value & 0xff, (value >>> 8) & 0xff);
}

function u32(value) {
    return Uint8Array.of(value & 0xff, (value >>> 8) & 0xff, (value >>> 16) & 0xff, (value >>> 24) & 0xff);
}

function concat(parts) {
    const all = new Uint8Array(parts.reduce((sum, part) => sum + part.length, 0));
    let at = 0;
    for (const part of parts) {
        all.set(part, at);
        at += part.length;
    }
    return all;
}
