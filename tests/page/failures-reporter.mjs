// A test reporter that ends the run with one unindented block per failed test (its file, its
// full name and the first lines of its error), so that a summary which keeps only the last
// lines of the output still says what failed and why.
const keptErrorLines = 6;

function errorText(error) {
  const cause = error?.cause ?? error;
  const text = cause?.stack ?? cause?.message ?? String(cause);
  return text.split('\n').slice(0, keptErrorLines).join('\n');
}

export default async function* failuresReporter(source) {
  const failures = [];
  const open = []; // names of the tests enclosing the current one, by nesting level
  for await (const event of source) {
    if (event.type === 'test:start') {
      open[event.data.nesting] = event.data.name;
      open.length = event.data.nesting + 1;
    } else if (event.type === 'test:fail') {
      const error = event.data.details?.error;
      // A suite fails when a test inside it failed; that test is reported already.
      if (error?.failureType === 'subtestsFailed') continue;
      const path = [...open.slice(0, event.data.nesting), event.data.name].join(' › ');
      failures.push(`FAILED ${event.data.file ?? ''}: ${path}\n${errorText(error)}`);
    }
  }
  if (failures.length > 0) yield `\n${failures.join('\n\n')}\n`;
}
