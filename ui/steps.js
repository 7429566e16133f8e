// The stepping rule of the picture settings (the game's own left and right).

// The next value of a stepped setting from its choices' values (lowest to highest), the current
// value and the direction (+1 or -1); null when there is no step to take. An empty value or one that
// is no number counts as the middle choice; a number written into vkt.ini by hand that is not one
// of the choices goes to the nearest choice in the direction.
function stepChoice(values, value, direction) {
  if (!values || values.length === 0) return null;
  const current = value === null || value === undefined ? '' : String(value);
  let at = values.indexOf(current);
  const number = current.trim() === '' ? NaN : Number(current);
  if (at < 0 && Number.isNaN(number)) at = Math.floor(values.length / 2);
  if (at >= 0) {
    const next = at + (direction > 0 ? 1 : -1);
    return next >= 0 && next < values.length ? values[next] : null;
  }
  if (direction > 0) {
    const above = values.find((choice) => Number(choice) > number);
    return above === undefined ? null : above;
  }
  let below = null;
  for (const choice of values) if (Number(choice) < number) below = choice;
  return below;
}
