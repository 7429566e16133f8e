// The Help page: its rows, the links, the log and the licence text. Owns `state.licences`. Uses
// state.js and updates.js; footer.js at run time.

// The Help page's rows: a label, a hint and the controls, each row shown only on the hosts that
// have its capability.
const HELP_ROWS = [
  { label: 'help.log', hint: () => t('help.log.hint'), needs: 'share-log', controls: () => [shareLogButton()] },
  { label: 'help.version', hint: () => t('help.version.value', { version: state.version }), controls: () => [] },
  {
    label: 'help.links',
    controls: () => [
      state.project ? linkButton('i-external', t('help.github'), state.project, '') : null,
      linkButton('i-discord', t('footer.discord'), 'discord', 'discord'),
      linkButton('i-heart', t('footer.support'), 'kofi', ''),
    ],
  },
  { label: 'help.licences', hint: () => t('help.licences.hint'), controls: () => [licencesButton()] },
];

function helpButton(symbol, label, run, extra) {
  return el('button', { class: 'btn' + (extra ? ' ' + extra : ''), type: 'button', onclick: run }, icon(symbol), el('span', null, label));
}

function linkButton(symbol, label, url, extra) {
  return helpButton(symbol, label, () => openLink(url), extra);
}

function shareLogButton() {
  return helpButton('i-share', t('help.log'), () => call('share_log').catch((error) => fail(errorText(error))));
}

function licencesButton() {
  return helpButton('i-notes', t('help.licences.button'), toggleLicences);
}

// Shows the licence text below the rows, or hides it when shown.
async function toggleLicences() {
  if (state.licences !== null) {
    state.licences = null;
    renderHelp();
    return;
  }
  try {
    state.licences = String((await call('licences')) || '');
  } catch (error) {
    fail(errorText(error));
    return;
  }
  renderHelp();
}

function helpRow(row) {
  const hint = row.hint ? row.hint() : '';
  return el(
    'div',
    { class: 'row' },
    el('div', { class: 'label' }, el('span', null, t(row.label)), hint ? el('span', { class: 'hint' }, hint) : null),
    el('div', { class: 'control' }, row.controls()),
  );
}

// Draws the Help page, keeping the focus on the control that had it.
function renderHelp() {
  const box = $('help-rows');
  const controls = () => Array.from(box.querySelectorAll('button'));
  const focused = controls().indexOf(document.activeElement);
  replaceKids(
    box,
    HELP_ROWS.filter((row) => !row.needs || has(row.needs)).map(helpRow),
    state.licences === null ? null : el('pre', { class: 'licences' }, state.licences || ' '),
  );
  if (focused >= 0 && controls()[focused]) controls()[focused].focus();
}
