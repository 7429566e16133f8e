// The release notes: the Markdown subset, the ready view's news and the Patch notes page. Owns no
// state of its own. Uses state.js and updates.js.

// The ready view shows at most this many news items.
const MAX_NEWS = 4;

// The notes meant for players: the list of commits and the "What's new" heading left out.
function playerNotes(markdown) {
  let text = String(markdown || '').replace(/\r/g, '');
  const commits = /^##[ \t]+Commits[ \t]*$/m.exec(text);
  if (commits) text = text.slice(0, commits.index);
  text = text.replace(/^##[ \t]+What's new[ \t]*(\n|$)/m, '');
  return text.trim();
}

// A piece of Markdown as plain text: addresses dropped, markers removed, links reduced to their text.
function plainText(piece) {
  return piece
    .replace(/:?[ \t]*<https?:[^>]*>/g, '')
    .replace(/\*\*|`/g, '')
    .replace(/\[([^\]]*)\]\([^)]*\)/g, '$1')
    .trim();
}

const BOLD_LINE = /^\*\*([^*]+)\*\*$/;
const BULLET = /^[ \t]*[-*][ \t]+(.*)$/;

// The text of a sentence up to its end: before the first blank that follows ".", "!" or "?".
function firstSentence(text) {
  const end = /[.!?][ \t]/.exec(text);
  return end ? text.slice(0, end.index + 1) : text;
}

// The news items of a release's notes: bold lines are titles, the bullet after each its text;
// without bold lines, every bullet is a title.
function newsItems(markdown) {
  const items = [];
  const bullets = [];
  for (const line of playerNotes(markdown).split('\n')) {
    const bold = BOLD_LINE.exec(line.trim());
    const bullet = bold ? null : BULLET.exec(line);
    if (bold) {
      items.push({ title: plainText(bold[1]), text: '' });
    } else if (bullet) {
      const text = plainText(bullet[1]);
      bullets.push(text);
      const latest = items[items.length - 1];
      if (latest && !latest.text) latest.text = firstSentence(text);
    }
  }
  if (items.length) return items;
  return bullets.filter((text) => text).map((title) => ({ title, text: '' }));
}

function escapeHtml(text) {
  return text.replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;').replace(/"/g, '&quot;');
}

// One line's inline Markdown as HTML: bare addresses, escaped text, strong, code; links are
// reduced to their text so that nothing in the notes navigates.
function inlineHtml(text) {
  return escapeHtml(text.replace(/<(https?:[^>]*)>/g, '$1'))
    .replace(/\*\*(.+?)\*\*/g, '<strong>$1</strong>')
    .replace(/`([^`]+)`/g, '<code>$1</code>')
    .replace(/\[([^\]]*)\]\([^)]*\)/g, '$1');
}

const HEADING = /^#{1,6}[ \t]+(.*)$/;

// The Markdown subset of release notes as HTML: third-level headings, paragraphs, lists.
function markdownHtml(markdown) {
  const out = [];
  let list = false;
  const closeList = () => {
    if (list) out.push('</ul>');
    list = false;
  };
  for (const raw of String(markdown || '').split('\n')) {
    const line = raw.replace(/\s+$/, '');
    const bullet = BULLET.exec(line);
    if (bullet) {
      if (!list) out.push('<ul>');
      list = true;
      out.push('<li>' + inlineHtml(bullet[1]) + '</li>');
      continue;
    }
    closeList();
    const heading = HEADING.exec(line) || BOLD_LINE.exec(line.trim());
    if (heading) out.push('<h3>' + inlineHtml(heading[1]) + '</h3>');
    else if (line.trim()) out.push('<p>' + inlineHtml(line) + '</p>');
  }
  closeList();
  return out.join('');
}

// The release date as the month's short name and the day in the current language, with the year
// when it is not this year; '' when there is none or it does not parse.
function releaseDate(published, now) {
  if (!published) return '';
  const time = Date.parse(published);
  if (isNaN(time)) return '';
  const date = new Date(time);
  const options = { month: 'short', day: 'numeric' };
  if (date.getFullYear() !== (now || new Date()).getFullYear()) options.year = 'numeric';
  try {
    return date.toLocaleDateString(lang.code === 'en' ? 'en-US' : lang.code, options);
  } catch (error) {
    return date.toLocaleDateString('en-US', options);
  }
}

// Draws the ready view's title, line and news from the newest release's notes; false when there are
// none, and the Play page then draws its plain ready view.
function renderNews() {
  const found = release();
  const items = found && found.notes ? newsItems(found.notes).slice(0, MAX_NEWS) : [];
  const list = $('news');
  if (!items.length) {
    replaceKids(list);
    list.hidden = true;
    return false;
  }
  const title = $('home-title');
  title.removeAttribute('data-i18n');
  $('home-meta').removeAttribute('data-i18n');
  replaceKids(title, tNodes('home.newIn', { version: found.version }));
  const date = releaseDate(found.published);
  replaceKids(
    $('home-meta'),
    date ? [t('home.released', { date }), el('span', { class: 'sep', 'aria-hidden': 'true' }, '·')] : null,
    el('button', { class: 'link', type: 'button', id: 'read-notes', onclick: () => show('notes') }, t('home.readNotes')),
  );
  replaceKids(
    list,
    items.map((item) => el('li', null, el('b', null, item.title), item.text)),
  );
  list.hidden = false;
  return true;
}

// Draws the Patch notes page.
function renderNotes() {
  const found = release();
  const title = $('notes-title');
  const body = $('notes-body');
  $('notes-page').onclick = openReleasePage;
  if (!found) {
    // Marked, so that a language change redraws these words too.
    title.setAttribute('data-i18n', 'nav.notes');
    replaceKids(body, el('p', { 'data-i18n': 'notes.waiting' }));
    translatePage($('page-notes'));
    return;
  }
  title.removeAttribute('data-i18n');
  replaceKids(title, t('notes.title', { version: found.version }));
  const notes = playerNotes(found.notes);
  if (notes) body.innerHTML = markdownHtml(notes);
  else replaceKids(body, el('p', { class: 'muted' }, t('notes.missing', { version: found.version })));
}
