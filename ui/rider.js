// The rail's rider card and its name field: drawing the name, editing it, checking and saving it.
// Owns `riderEditing`. Uses state.js; footer.js and settings_rows.js at run time.

// The name rule of the settings schema: letters, max.
function nameRule() {
  const entry = state.schema.name;
  const rule = entry && entry.rule;
  return rule && typeof rule.letters === 'string' && rule.max > 0 ? rule : null;
}

// What may stand in the name field: capitals from lower-case ASCII, the rule's letters only, cut.
function filterName(text) {
  const rule = nameRule();
  if (!rule) return text;
  let out = '';
  for (const c of text) {
    const up = c >= 'a' && c <= 'z' ? c.toUpperCase() : c;
    if (rule.letters.indexOf(up) !== -1) out += up;
    if (out.length >= rule.max) break;
  }
  return out;
}

// Whether the rider name is being edited.
let riderEditing = false;

function renderRider() {
  const name = setting('name').trim();
  $('rider').classList.toggle('unset', !name);
  $('rider-initial').textContent = name ? name.charAt(0) : '?';
  const line = $('rider-name');
  if (name) {
    line.removeAttribute('data-i18n');
    line.textContent = name;
  } else {
    drawText(line, 'rider.unset');
  }
  drawText($('rider-hint'), riderEditing ? 'rider.enterToSave' : name ? 'rider.label' : 'rider.notSet');
}

// The card is one button, but while its name is edited it holds the field, and a control may not
// sit inside another: the card is a plain box until editing ends, out of the Tab order but still
// the place the focus returns to from the field.
const RIDER_BUTTON = { role: 'button', 'aria-labelledby': 'rider-name rider-hint rider-change' };

function riderCardIsButton(yes) {
  const card = $('rider');
  for (const name of Object.keys(RIDER_BUTTON)) {
    if (yes) card.setAttribute(name, RIDER_BUTTON[name]);
    else card.removeAttribute(name);
  }
  card.tabIndex = yes ? 0 : -1;
}

// Ends editing by putting the focus back on the card, which the field's losing it saves.
function leaveField() {
  riderCardIsButton(true);
  $('rider').focus();
}

function startEditing() {
  if (riderEditing) return;
  riderEditing = true;
  riderCardIsButton(false);
  $('rider').classList.add('editing');
  const input = $('rider-input');
  input.value = setting('name');
  $('rider-name').hidden = true;
  input.hidden = false;
  renderRider();
  input.focus();
  input.select();
}

// Ends editing (the field lost its focus) and saves what it holds.
function endEditing() {
  if (!riderEditing) return;
  riderEditing = false;
  riderCardIsButton(true);
  $('rider').classList.remove('editing');
  const input = $('rider-input');
  input.hidden = true;
  $('rider-name').hidden = false;
  renderRider();
  saveName(input.value);
}

// The name's check and its write are one operation, so a PLAY pressed meanwhile waits for both.
async function saveName(text) {
  let saved;
  try {
    saved = await bridge.operation(async () => {
      const clean = await call('rider_name', { text });
      if (!clean || clean === setting('name')) return '';
      await write('name', clean);
      return clean;
    });
  } catch (error) {
    fail(errorText(error));
    return;
  }
  if (!saved) return;
  flash(t('rider.saved', { name: saved }));
  renderRider();
  // The Online tab's Rider name field shows the saved name too.
  renderRows();
}

function wireRider() {
  const card = $('rider');
  const input = $('rider-input');
  // While editing, a press on the card outside the field keeps the focus in the field.
  card.addEventListener('mousedown', (event) => {
    if (riderEditing && event.target !== input) event.preventDefault();
  });
  card.addEventListener('click', (event) => {
    if (event.target === input) return;
    if (riderEditing) leaveField();
    else startEditing();
  });
  card.addEventListener('keydown', (event) => {
    if (event.target !== card || (event.key !== 'Enter' && event.key !== ' ')) return;
    event.preventDefault();
    startEditing();
  });
  input.addEventListener('input', () => {
    const filtered = filterName(input.value);
    if (filtered === input.value) return;
    const caret = Math.min(filterName(input.value.slice(0, input.selectionStart || 0)).length, filtered.length);
    input.value = filtered;
    input.setSelectionRange(caret, caret);
  });
  input.addEventListener('keydown', (event) => {
    if (event.key === 'Escape') input.value = setting('name');
    if (event.key !== 'Enter' && event.key !== 'Escape') return;
    event.preventDefault();
    leaveField();
  });
  input.addEventListener('blur', endEditing);
}
