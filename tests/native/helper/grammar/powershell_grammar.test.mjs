// The automation helper's script through a PowerShell grammar (tree-sitter-powershell, run from
// its WASM build by web-tree-sitter). Windows PowerShell runs nothing of a script with one parse
// error, and nothing here runs Windows PowerShell; this is the closest check of the whole file.
// The grammar is first shown to find the faults it is trusted with, in broken copies of the script.
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { test } from 'node:test';
import { Language, Parser } from 'web-tree-sitter';

const require = createRequire(import.meta.url);
const scriptPath = process.env.QUORVANE_HELPER_SCRIPT;
assert.ok(scriptPath, 'QUORVANE_HELPER_SCRIPT names the script to parse');
const script = readFileSync(scriptPath, 'utf8');

await Parser.init();
const powershell = await Language.load(
  require.resolve('tree-sitter-powershell/tree-sitter-powershell.wasm'));
const parser = new Parser();
parser.setLanguage(powershell);

// Every error and missing node, as "line:column kind text".
function problems(text) {
  const tree = parser.parse(text);
  const found = [];
  const visit = (node) => {
    if (node.isError || node.isMissing) {
      const at = `${node.startPosition.row + 1}:${node.startPosition.column + 1}`;
      found.push(`${at} ${node.isMissing ? 'missing' : 'error'} ${JSON.stringify(node.text.slice(0, 60))}`);
      return;
    }
    if (node.hasError) {
      for (const child of node.children) visit(child);
    }
  };
  visit(tree.rootNode);
  tree.delete();
  return found;
}

// A copy of the script with `from` replaced by `to`, which must occur in it.
function broken(from, to) {
  assert.ok(script.includes(from), `the script holds ${JSON.stringify(from)}`);
  return script.replace(from, to);
}

test('the grammar finds the faults it is trusted with', () => {
  const copies = {
    'an unclosed block': broken('function Norm([string]$text) {', 'function Norm([string]$text) {{'),
    'a stray closing parenthesis': broken("$form = 'char'\n", "$form = 'char')\n"),
    'an unterminated string': broken("return ($text -replace '[^0-9*#+]', '')", "return ($text -replace '[^0-9*#+], '')"),
    'an if without its block': broken("if ($null -eq $line) { break }", 'if ($null -eq $line)'),
  };
  for (const [fault, text] of Object.entries(copies)) {
    assert.notDeepEqual(problems(text), [], fault);
  }
});

test('the helper script parses without an error', () => {
  assert.deepEqual(problems(script), []);
});
