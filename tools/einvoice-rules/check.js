#!/usr/bin/env node
// Checks e-invoices against the published business rules: EN 16931 for CII,
// and the German XRechnung rules for the files that claim to be one.
//
//   node check.js RULES-FOLDER --en16931 FILE... [--xrechnung FILE...]
//
// Before it checks, the checker proves itself: a published sample invoice
// passes the EN 16931 rules, and the same sample with its grand total
// changed fails with BR-CO-15; one of the files that is no XRechnung fails
// the XRechnung rules with BR-DE-21. Exit status 0 when every file passes every
// assert, 1 when one fails, 2 when the checker cannot run.
'use strict';
const fs = require('fs');
const path = require('path');
const { Schema, registerCustomXPathFunction } = require('node-schematron');

// The XRechnung rules call a helper function of their own.
registerCustomXPathFunction({ namespaceURI: 'utils', localName: 'decimalOrZero' }, ['item()*'], 'xs:decimal',
  (_, nodes) => (nodes && nodes.length ? Number(nodes[0].textContent) : 0));

// The IBAN check (BR-DE-19) takes the IBAN's digits as one xs:integer and
// its remainder modulo 97; that integer is beyond what this processor's
// numbers hold, so the remainder is taken by a helper of exact integers.
registerCustomXPathFunction({ namespaceURI: 'utils', localName: 'mod97' }, ['xs:string'], 'xs:integer',
  (_, digits) => Number(BigInt(digits) % 97n));
function exactIbanCheck(text) {
  return text.replace(/xs:integer\((string-join\(for \$cp in [\s\S]*?,''\))\) mod 97 = 1/g,
    (all, digits) => `Q{utils}mod97(${digits}) = 1`);
}

// A file the rules include, where the rules' folder holds it.
function includedFile(dir, href) {
  const file = path.resolve(dir, href);
  return fs.existsSync(file) ? file : path.resolve(dir, path.basename(href));
}

// An included pattern that only declares variables declares them for the
// whole schema, as an XSLT processor reads them; this processor would keep
// them to that pattern.
function globalIncludes(text, dir) {
  return text.replace(/<include\s+href="([^"]+)"\s*\/>/g, (all, href) => {
    const included = fs.readFileSync(includedFile(dir, href), 'utf8');
    const pattern = included.match(/<pattern\b[^>]*\bid="([^"]+)"/);
    if (!pattern || /<rule\b/.test(included)) return all;
    const lets = [...included.matchAll(/<let\b[^>]*\/>/g)].map((m) => m[0]).join('\n');
    return `${lets}\n<pattern id="${pattern[1]}"/>`;
  });
}

// A rule's variables that hold nodes would reach this processor's tests as
// arrays, not sequences; the rule's tests get their expressions instead.
function inlineRuleVariables(text) {
  return text.replace(/<rule\b[\s\S]*?<\/rule>/g, (rule) => {
    const lets = [...rule.matchAll(/<let\s+name="([^"]+)"\s+value="([^"]*)"\s*\/>/g)];
    for (let round = 0; round < lets.length; ++round) {
      for (const [, name, value] of lets) {
        const ref = new RegExp(`\\$${name.replace(/[-.]/g, '\\$&')}(?![\\w.-])`, 'g');
        rule = rule.replace(/(test|value)="([^"]*)"/g,
          (all, attr, expr) => `${attr}="${expr.replace(ref, `(${value})`)}"`);
      }
    }
    return rule;
  });
}

async function load(file) {
  const dir = path.dirname(file);
  const text = exactIbanCheck(inlineRuleVariables(globalIncludes(fs.readFileSync(file, 'utf8'), dir)));
  return Schema.fromString(text, { fetchReference: (href) => fs.readFileSync(includedFile(dir, href), 'utf8') });
}

// The rules a document breaks: "BR-CO-15", ...
function broken(schema, xml) {
  return schema.validateString(xml)
    .filter((r) => !r.isReport)
    .map((r) => {
      const id = r.message.match(/\[([A-Z]+(?:-[A-Z0-9]+)+)\]/);
      return { id: id ? id[1] : '?', text: r.message.trim().replace(/\s+/g, ' ') };
    });
}

function expect(condition, what) {
  if (!condition) {
    console.error(`Der Prüfer prüft nicht: ${what}`);
    process.exit(2);
  }
}

async function main() {
  const [rules, ...args] = process.argv.slice(2);
  const lists = { '--en16931': [], '--xrechnung': [] };
  let current = null;
  for (const a of args) {
    if (a in lists) current = lists[a];
    else if (current) current.push(a);
    else expect(false, `unbekanntes Argument ${a}`);
  }
  expect(rules && lists['--en16931'].length > 0, 'keine Rechnungen angegeben');

  const started = Date.now();
  const en16931 = await load(path.join(rules, 'en16931-cii/EN16931-CII-validation-preprocessed.sch'));
  const sample = fs.readFileSync(path.join(rules, 'examples/CII_example1.xml'), 'utf8');
  expect(broken(en16931, sample).length === 0, 'das veröffentlichte Beispiel besteht die Regeln nicht');
  const falsified = sample.replace(/(<ram:GrandTotalAmount[^>]*>)([^<]+)/, (all, open, total) =>
    open + (Number(total) + 10).toFixed(2));
  expect(falsified !== sample, 'im Beispiel steht kein Gesamtbetrag');
  expect(broken(en16931, falsified).some((b) => b.id === 'BR-CO-15'),
    'ein geänderter Gesamtbetrag verstößt nicht gegen BR-CO-15');

  let xrechnung = null;
  if (lists['--xrechnung'].length > 0) {
    xrechnung = await load(path.join(rules, 'xrechnung-cii/XRechnung-CII-validation.sch'));
    const plain = lists['--en16931'].find((f) => !lists['--xrechnung'].includes(f));
    expect(plain, 'keine Rechnung, die keine XRechnung ist');
    expect(broken(xrechnung, fs.readFileSync(plain, 'utf8')).some((b) => b.id === 'BR-DE-21'),
      'eine Rechnung, die keine XRechnung ist, verstößt nicht gegen BR-DE-21');
  }
  console.log(`Prüfer geprüft in ${Math.round((Date.now() - started) / 1000)} s`);

  let failed = 0;
  const check = (schema, name, files) => {
    for (const file of files) {
      const t = Date.now();
      const faults = broken(schema, fs.readFileSync(file, 'utf8'));
      console.log(`${name} ${path.basename(file)}: ${faults.length ? 'VERSTÖSST' : 'besteht'} (${Date.now() - t} ms)`);
      for (const f of faults) console.log(`    ${f.text}`);
      failed += faults.length ? 1 : 0;
    }
  };
  check(en16931, 'EN 16931', lists['--en16931']);
  if (xrechnung) check(xrechnung, 'XRechnung', lists['--xrechnung']);
  process.exit(failed ? 1 : 0);
}

main().catch((e) => {
  console.error(e);
  process.exit(2);
});
