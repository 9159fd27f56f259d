'use strict';
// Reads documents the server wrote with the feed readers' own parsers from npm:
//   node read_feeds.js atom FILE...   feedparser: per file {"title", "items": [{"guid", "title", "link",
//                                     "author", "date"}]}
//   node read_feeds.js opml FILE      opmlparser: {"title", "feeds": [{"title", "xmlurl"}]}
// Prints one JSON array (atom) or object (opml); a document a parser refuses ends the run
// with status 1 and the parser's error.
const fs = require('fs');
const FeedParser = require('feedparser');
const OpmlParser = require('opmlparser');

function read(parser, file, onItem) {
  return new Promise((resolve, reject) => {
    parser.on('error', reject);
    parser.on('readable', function () {
      let item;
      while ((item = this.read())) onItem(item);
    });
    parser.on('end', () => resolve(parser.meta));
    fs.createReadStream(file).pipe(parser);
  });
}

async function atom(files) {
  const out = [];
  for (const file of files) {
    const items = [];
    const meta = await read(new FeedParser({ normalize: true, addmeta: false }), file, (item) =>
      items.push({ guid: item.guid, title: item.title, link: item.link, author: item.author,
                   date: item.pubdate ? item.pubdate.toISOString() : null }));
    out.push({ title: meta.title, type: meta['#type'], items });
  }
  return out;
}

async function opml(file) {
  const feeds = [];
  const meta = await read(new OpmlParser(), file, (outline) => {
    if (outline['#type'] === 'feed') feeds.push({ title: outline.title, text: outline.text, xmlurl: outline.xmlurl });
  });
  return { title: meta.title, feeds };
}

(async () => {
  const [kind, ...files] = process.argv.slice(2);
  const result = kind === 'opml' ? await opml(files[0]) : await atom(files);
  process.stdout.write(JSON.stringify(result) + '\n');
})().catch((error) => {
  process.stderr.write(String(error && error.stack || error) + '\n');
  process.exit(1);
});
