// A zip archive of files stored as they are (no compression: MIDI files are small), for the
// "download all" button. Names are UTF-8. The archive is a Blob made of the files' own Blobs,
// so building it copies none of their bytes.

// files: [{ name, blob, crc }] with distinct names, crc the crc32 of the blob's bytes (made with
// the file, in the worker). Returns the archive as a Blob.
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
