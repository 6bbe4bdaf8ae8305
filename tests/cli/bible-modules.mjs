// Checks ui/dist/assets/pt_{arc,acf,ara}-*.js against ui/bible/*.json (see bible.sh).
import assert from 'node:assert/strict';
import { readFileSync, readdirSync } from 'node:fs';
import { join } from 'node:path';
import { pathToFileURL } from 'node:url';

const [ui, table] = process.argv.slice(2);
const assets = join(ui, 'dist', 'assets');
let failures = 0;
function check(what, body) {
  try {
    body();
  } catch (e) {
    failures++;
    console.log(`FAIL: ${what}: ${e.message.split('\n').slice(0, 6).join('\n')}`);
  }
}

const expected = {
  pt_arc: { quote: "'", verses: 31105, sample: ['Gn', '1Sm', 'At', '1Tn'] },
  pt_acf: { quote: "'", verses: 31106, sample: ['gn', '1sm', 'atos', '1tm'] },
  pt_ara: { quote: '`', verses: 31104, sample: ['gn', '1sm', 'atos', '1tm'] },
};

const files = readdirSync(assets);
const embedded = readFileSync(table, 'utf8');
const modules = {};
for (const [name, want] of Object.entries(expected)) {
  const found = files.filter((f) => f.startsWith(`${name}-`) && f.endsWith('.js'));
  check(`${name}: one module`, () => assert.equal(found.length, 1, found.join(', ')));
  if (found.length !== 1) continue;
  const file = found[0];
  const text = readFileSync(join(assets, file), 'utf8');
  check(`${name}: shape`, () => {
    const m = /^const e=JSON\.parse\((['`])([^\n]*)\1\);export\{e as default\};\n$/s.exec(text);
    assert.ok(m, `${file} starts ${JSON.stringify(text.slice(0, 40))}, ends ${JSON.stringify(text.slice(-40))}`);
    assert.equal(m[1], want.quote);
  });
  check(`${name}: embedded in the program`, () => assert.ok(embedded.includes(`"/assets/${file}"`), file));

  // The source with every line break inside a verse made a blank.
  const source = JSON.parse(readFileSync(join(ui, 'bible', `${name}.json`), 'utf8'));
  for (const book of source) book.chapters = book.chapters.map((c) => c.map((v) => v.replace(/\r\n|\r|\n/g, ' ')));
  let books;
  try {
    books = (await import(pathToFileURL(join(assets, file)).href)).default;
  } catch (e) {
    failures++;
    console.log(`FAIL: ${name}: import: ${String(e.message).slice(0, 200)}`);
    continue;
  }
  modules[name] = books;
  check(`${name}: equals its source`, () => assert.deepStrictEqual(books, source));
  check(`${name}: counts`, () => {
    assert.equal(books.length, 66);
    assert.equal(
      books.reduce((n, b) => n + b.chapters.length, 0),
      1189,
    );
    assert.equal(
      books.flatMap((b) => b.chapters).reduce((n, c) => n + c.length, 0),
      want.verses,
    );
    for (const b of books) assert.deepEqual(Object.keys(b), ['abbrev', 'chapters', 'name']);
  });
  check(`${name}: abbreviations`, () => {
    const abbrevs = books.map((b) => b.abbrev);
    assert.equal(new Set(abbrevs).size, 66);
    for (const a of want.sample) assert.ok(abbrevs.includes(a), a);
  });
  check(`${name}: no line break in a verse`, () =>
    assert.ok(!books.some((b) => b.chapters.some((c) => c.some((v) => /[\r\n]/.test(v))))),
  );
}

check('the names are the same in the three', () => {
  const names = Object.values(modules).map((books) => books.map((b) => b.name));
  assert.equal(names.length, 3);
  assert.deepEqual(names[1], names[0]);
  assert.deepEqual(names[2], names[0]);
  assert.equal(names[0][0], 'Gênesis');
  assert.equal(names[0][65], 'Apocalipse');
});
check('the chapter counts are the same in the three', () => {
  const counts = Object.values(modules).map((books) => books.map((b) => b.chapters.length));
  assert.deepEqual(counts[1], counts[0]);
  assert.deepEqual(counts[2], counts[0]);
});
check('ACF Cânticos 8:5 reads on with a blank', () => {
  const verse = modules.pt_acf.find((b) => b.name === 'Cânticos').chapters[7][4];
  assert.match(verse, /amado\? Debaixo da macieira/);
});

// No verse text anywhere else in the build.
function walk(dir) {
  return readdirSync(dir, { withFileTypes: true }).flatMap((e) =>
    e.isDirectory() ? walk(join(dir, e.name)) : [join(dir, e.name)],
  );
}
for (const file of walk(join(ui, 'dist'))) {
  if (/\/assets\/pt_a(rc|cf|ra)-[^/]*\.js$/.test(file)) continue;
  check(`${file} holds no verse text`, () => assert.ok(!readFileSync(file).includes('No princípio')));
}

if (failures) {
  console.log(`${failures} failure(s)`);
  process.exit(1);
}
console.log('Bible modules: ok');
