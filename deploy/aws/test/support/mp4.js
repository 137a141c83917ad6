// A minimal MP4 audio file (ftyp + moov) carrying iTunes-style title, artist, album and cover
// items, as tag editors write them: enough for a metadata reader, no audio track.
const u32 = (n) => { const b = Buffer.alloc(4); b.writeUInt32BE(n); return b; };
const atom = (type, ...parts) => {
  const payload = Buffer.concat(parts);
  return Buffer.concat([u32(payload.length + 8), Buffer.from(type, 'latin1'), payload]);
};
// A "data" atom: type indicator 1 = UTF-8 text, 13 = JPEG, 14 = PNG; locale 0.
const data = (type, value) => atom('data', u32(type), u32(0), value);

export function m4b({ title, artist, album, cover }) {
  const items = [
    atom('\xa9nam', data(1, Buffer.from(title, 'utf8'))),
    atom('\xa9ART', data(1, Buffer.from(artist, 'utf8'))),
    atom('\xa9alb', data(1, Buffer.from(album, 'utf8'))),
  ];
  if (cover) items.push(atom('covr', data(cover[0] === 0x89 ? 14 : 13, cover)));
  const handler = atom('hdlr', u32(0), u32(0), Buffer.from('mdirappl', 'latin1'), Buffer.alloc(9));
  const meta = atom('meta', u32(0), handler, atom('ilst', ...items));
  return Buffer.concat([
    atom('ftyp', Buffer.from('M4B ', 'latin1'), u32(0), Buffer.from('M4B isom', 'latin1')),
    atom('moov', atom('udta', meta)),
  ]);
}
