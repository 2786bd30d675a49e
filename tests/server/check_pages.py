#!/usr/bin/env python3
"""Checks that the bundled pages use only what the Windows web control's engine (IE 11 document mode) has.

The scripts go through Debian's eslint set to ES5 syntax, with the library functions, canvas methods and
globals that engine lacks refused by name; the styles, the markup and the SVG emblem are read here.
"""

import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest
from html.parser import HTMLParser
from pathlib import Path

WWW = Path(__file__).resolve().parents[2] / "server" / "www"
PAGES = ["flash/130342.htm", "flash/about.htm", "download.html"]
IMAGES = ["flash/sprite.svg"]

# ---- scripts: what eslint refuses beyond ES5 syntax ----

# Static functions and constants of ES2015 and later.
MISSING_STATICS = {
    "Math": ["hypot", "sign", "trunc", "cbrt", "log2", "log10", "log1p", "expm1", "fround", "imul", "clz32",
             "sinh", "cosh", "tanh", "asinh", "acosh", "atanh"],
    "Number": ["isNaN", "isFinite", "isInteger", "isSafeInteger", "parseFloat", "parseInt", "EPSILON",
               "MAX_SAFE_INTEGER", "MIN_SAFE_INTEGER"],
    "Object": ["assign", "entries", "values", "fromEntries", "is", "getOwnPropertySymbols",
               "getOwnPropertyDescriptors", "hasOwn"],
    "Array": ["from", "of"],
    "String": ["raw", "fromCodePoint"],
}
# Methods refused on any object: their names are used by nothing the engine has (so not Array's fill,
# which is canvas's fill too).
MISSING_METHODS = [
    # ES2015+ array and string methods
    "find", "findIndex", "findLast", "copyWithin", "flat", "flatMap", "at", "includes", "startsWith",
    "endsWith", "repeat", "padStart", "padEnd", "codePointAt", "trimStart", "trimEnd", "replaceAll", "matchAll",
    # canvas: no ellipse() (the game stops at its first frame) and none of the later additions
    "ellipse", "roundRect", "resetTransform", "getTransform", "createConicGradient",
    # DOM additions
    "closest", "prepend", "replaceWith", "toggleAttribute",
]
# Browser globals the engine does not have (ES2015 built-ins such as Promise, Map or Symbol are already
# unknown to eslint's ES5 environment).
MISSING_GLOBALS = [
    "fetch", "Headers", "Request", "Response", "URLSearchParams", "TextEncoder", "TextDecoder", "AbortController",
    "IntersectionObserver", "ResizeObserver", "requestIdleCallback", "queueMicrotask", "structuredClone",
    "globalThis", "Path2D", "OffscreenCanvas", "createImageBitmap", "customElements",
]
MISSING_SYNTAX = [
    ("MemberExpression[computed=false][property.name='code']:not(LogicalExpression[operator='||'] > MemberExpression.left)",
     "key events have no code there: fall back to keyCode (e.code || ...)"),
    ("NewExpression[callee.name=/^(Event|CustomEvent|UIEvent|KeyboardEvent|MouseEvent|FocusEvent|URL)$/]",
     "the engine has no such constructor (events are made with document.createEvent)"),
    ("Literal[value=/#([0-9a-fA-F]{4}|[0-9a-fA-F]{8})\\b/]", "the engine reads no colour with alpha in hex: use rgba()"),
]
# Typed arrays are in the engine, though not in ES5.
ENGINE_GLOBALS = ["ArrayBuffer", "DataView", "Int8Array", "Uint8Array", "Uint8ClampedArray", "Int16Array",
                  "Uint16Array", "Int32Array", "Uint32Array", "Float32Array", "Float64Array"]


def eslint_config():
    return {
        "root": True,
        "parserOptions": {"ecmaVersion": 5, "sourceType": "script"},
        "env": {"browser": True},
        "globals": {name: "readonly" for name in ENGINE_GLOBALS},
        "rules": {
            "no-undef": "error",
            "no-dupe-keys": "error",  # a syntax error in strict mode there
            "no-restricted-properties": ["error"] + [
                {"object": owner, "property": name, "message": "ES2015 or later, missing in the engine"}
                for owner, names in MISSING_STATICS.items() for name in names] + [
                {"property": name, "message": "missing in the engine"} for name in MISSING_METHODS],
            "no-restricted-globals": ["error"] + [
                {"name": name, "message": "missing in the engine"} for name in MISSING_GLOBALS],
            "no-restricted-syntax": ["error"] + [
                {"selector": selector, "message": why} for selector, why in MISSING_SYNTAX],
        },
    }

# ---- styles ----

HEX_ALPHA = r"#([0-9a-fA-F]{4}|[0-9a-fA-F]{8})\b"
CSS_PROPERTIES = [
    (r"--.*", "custom properties"),
    (r"(row-|column-)?gap|inset|aspect-ratio|object-fit|object-position|backdrop-filter|mix-blend-mode|filter|"
     r"place-(items|content|self)|will-change|caret-color|scroll-behavior|overscroll-behavior", "this property"),
]
CSS_VALUES = [
    (HEX_ALPHA, "a colour with alpha in hex: use rgba()"),
    (r"\b(var|env|min|max|clamp|conic-gradient)\(", "this function"),
    (r"\b(rgba?|hsla?)\([^)]*/", "the slash form of a colour"),
    (r"\b(rgba?|hsla?)\(\s*[\d.]+%?\s+[\d.]", "the space-separated form of a colour"),
    (r"\b(sticky|grid|inline-grid|contents|flow-root|fit-content|min-content|max-content)\b", "this value"),
]
CSS_SELECTORS = [(r":(is|where|has)\(|:focus-visible|:focus-within", "this selector")]
CSS_AT_RULES = [(r"@(supports|layer|container|property)\b", "this at-rule")]
# Elements the engine does not know, so it lays them out inline; main is fine once styled as a block.
UNKNOWN_ELEMENTS = {"main": "needs display: block", "dialog": None, "details": None, "summary": None,
                    "picture": None, "template": None}
SVG_COLOUR = re.compile(r'\b(fill|stroke|stop-color|flood-color|lighting-color|color)="([^"]*)"')


def css_findings(css):
    css = re.sub(r"/\*.*?\*/", "", css, flags=re.S)
    findings = []
    for pattern, why in CSS_AT_RULES:
        findings += [f"{m.group(0)}: {why}" for m in re.finditer(pattern, css)]
    for selectors, body in re.findall(r"([^{}]*)\{([^{}]*)\}", css):
        for pattern, why in CSS_SELECTORS:
            findings += [f"{m.group(0)}: {why}" for m in re.finditer(pattern, selectors)]
        findings += declaration_findings(body)
    return findings


def declaration_findings(body):
    findings = []
    for declaration in body.split(";"):
        name, colon, value = declaration.partition(":")
        name = name.strip().lower()
        if not colon:
            continue
        for pattern, why in CSS_PROPERTIES:
            if re.fullmatch(pattern, name):
                findings.append(f"{name}: {why}")
        for pattern, why in CSS_VALUES:
            findings += [f"{name}: {m.group(0)}: {why}" for m in re.finditer(pattern, value)]
    return findings


class PageReader(HTMLParser):
    """Collects a page's scripts (with where they start), styles, elements and what its head starts with."""

    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.scripts, self.styles, self.elements, self.findings = [], [], set(), []
        self.head_before_mode = []
        self.asks_for_newest_mode = False
        self.in_head = False
        self.inside, self.start, self.text = None, None, ""

    def handle_starttag(self, tag, attrs):
        attributes = dict(attrs)
        self.elements.add(tag)
        if tag == "head":
            self.in_head = True
        elif self.in_head and not self.asks_for_newest_mode:
            if tag == "meta" and (attributes.get("http-equiv") or "").lower() == "x-ua-compatible":
                self.asks_for_newest_mode = attributes.get("content") == "IE=edge"
            elif tag not in ("meta", "title"):
                self.head_before_mode.append(tag)
        if "style" in attributes:
            self.findings += [f"style attribute: {f}" for f in declaration_findings(attributes["style"] or "")]
        if tag == "script" and attributes.get("type") == "module":
            self.findings.append("<script type=module>: the engine skips module scripts")
        if tag in ("script", "style"):
            self.inside, self.start, self.text = tag, None, ""

    def handle_endtag(self, tag):
        if tag == "head":
            self.in_head = False
        if tag == "script" and self.inside == "script" and self.start:
            self.scripts.append((self.start, self.text))
        elif tag == "style" and self.inside == "style":
            self.styles.append(self.text)
        self.inside = None

    def handle_data(self, data):
        if self.inside:
            self.start = self.start or self.getpos()
            self.text += data


def markup_findings(reader):
    findings = list(reader.findings)
    if not reader.asks_for_newest_mode or reader.head_before_mode:
        findings.append('<meta http-equiv="X-UA-Compatible" content="IE=edge"> missing or not first in <head> '
                        "(only <meta> and <title> may come before it): without it the control keeps an old "
                        "document mode wherever the program's emulation setting is missing")
    css = "".join(reader.styles)
    for element, rule in UNKNOWN_ELEMENTS.items():
        if element not in reader.elements:
            continue
        if rule is None:
            findings.append(f"<{element}>: unknown to the engine")
        elif not re.search(rf"(^|[}},\s]){element}\s*[,{{][^}}]*display:\s*block", css):
            findings.append(f"<{element}>: unknown to the engine, {rule} in the page's style")
    for style in reader.styles:
        findings += css_findings(style)
    return findings


def eslint_findings(scripts):
    """scripts: [(page, (line, column), text)]; answers {page: [finding]}."""
    eslint = shutil.which("eslint")
    if eslint is None:
        raise RuntimeError("eslint is missing: scripts/install-deps.sh --test installs it")
    findings = {}
    with tempfile.TemporaryDirectory() as folder:
        config = Path(folder) / "eslintrc.json"
        config.write_text(json.dumps(eslint_config()))
        files = {}
        for index, (page, (line, column), text) in enumerate(scripts):
            # Padded so that eslint's line and column are the page's own.
            name = f"{index}.js"
            (Path(folder) / name).write_text("\n" * (line - 1) + " " * column + text)
            files[name] = page
        if not files:
            return findings
        environment = dict(os.environ)
        # Debian's eslint finds its modules through Debian's node; any other node needs to be shown them.
        environment["NODE_PATH"] = os.pathsep.join(
            filter(None, [environment.get("NODE_PATH"), "/usr/share/nodejs", "/usr/lib/nodejs"]))
        result = subprocess.run([eslint, "--no-eslintrc", "-c", str(config), "--format", "json", *files],
                                capture_output=True, text=True, env=environment, cwd=folder)
        if result.returncode not in (0, 1):
            raise RuntimeError("eslint failed: " + result.stderr + result.stdout)
        for report in json.loads(result.stdout):
            page = files[Path(report["filePath"]).name]
            for message in report["messages"]:
                findings.setdefault(page, []).append(
                    f"line {message['line']}:{message['column']}: {message['message']} ({message.get('ruleId')})")
    return findings


def check(pages, images=()):
    """pages, images: [(name, text)]; answers {name: [finding]} for the names with findings."""
    findings, scripts = {}, []
    for name, text in pages:
        reader = PageReader()
        reader.feed(text)
        reader.close()
        findings[name] = markup_findings(reader)
        scripts += [(name, position, script) for position, script in reader.scripts]
    for name, text in images:
        findings[name] = [f'{m.group(1)}="{m.group(2)}": a colour with alpha in hex: use rgba() or an opacity'
                          for m in SVG_COLOUR.finditer(text) if re.search(HEX_ALPHA, m.group(2))]
    for name, found in eslint_findings(scripts).items():
        findings[name] += found
    return {name: found for name, found in findings.items() if found}


def page(head="", body="", script=""):
    return ('<!DOCTYPE html><html><head><meta charset="utf-8">\n'
            '<meta http-equiv="X-UA-Compatible" content="IE=edge">\n'
            f"{head}</head><body>{body}<script>\n{script}\n</script></body></html>\n")


class BundledPagesTest(unittest.TestCase):
    def test_the_pages_use_only_what_the_engine_has(self):
        pages = [(name, (WWW / name).read_text(encoding="utf-8")) for name in PAGES]
        images = [(name, (WWW / name).read_text(encoding="utf-8")) for name in IMAGES]
        findings = check(pages, images)
        self.assertFalse(findings, "\n" + "\n".join(
            f"{name}: {finding}" for name, found in findings.items() for finding in found))


class CheckerTest(unittest.TestCase):
    """The check itself: each fault is found, and what the engine has passes."""

    FAULTS = [
        # syntax past ES5
        ("arrow function", page(script="var f = function () {}; f(() => 1);"), "Unexpected token"),
        ("let", page(script="let a = 1;"), "Parsing error"),
        ("template literal", page(script="var s = `x`;"), "Unexpected character"),
        ("class", page(script="class A {}"), "reserved"),
        ("duplicate key", page(script='"use strict"; var o = { a: 1, a: 2 };'), "Redefinition of property"),
        # library and canvas
        ("Math.hypot", page(script="var d = Math.hypot(3, 4);"), "'Math.hypot'"),
        ("Object.assign", page(script="var o = Object.assign({}, {});"), "'Object.assign'"),
        ("includes", page(script='var b = "ab".includes("a");'), "'includes'"),
        ("ellipse", page(script='document.createElement("canvas").getContext("2d").ellipse(1, 1, 2, 1, 0, 0, 6);'),
         "'ellipse'"),
        ("Promise", page(script="var p = new Promise(function () {});"), "'Promise' is not defined"),
        ("fetch", page(script='fetch("/x");'), "'fetch'"),
        ("KeyboardEvent.code", page(script='addEventListener("keydown", function (e) { var c = e.code; });'),
         "keyCode"),
        ("event constructor", page(script='dispatchEvent(new KeyboardEvent("keydown"));'), "createEvent"),
        ("hex alpha in a script", page(script='var colour = "#0d1b2ecc";'), "rgba()"),
        # styles and markup
        ("hex alpha in a style", page(head="<style>a { background: #0d1b2ecc; }</style>"), "rgba()"),
        ("short hex alpha", page(head="<style>a { box-shadow: 0 2px 12px #0002; }</style>"), "rgba()"),
        ("hex alpha in an attribute", page(body='<p style="color: #fff8">x</p>'), "rgba()"),
        ("custom property", page(head="<style>:root { --gold: #d9b45a; } a { color: var(--gold); }</style>"),
         "custom properties"),
        ("grid", page(head="<style>div { display: grid; }</style>"), "grid"),
        ("@supports", page(head="<style>@supports (display: grid) { div { color: red; } }</style>"), "@supports"),
        ("unstyled main", page(body="<main>x</main>"), "<main>"),
        ("dialog", page(body="<dialog>x</dialog>"), "<dialog>"),
        ("module script", page(body='<script type="module">var a = 1;</script>'), "module"),
        ("no document mode", page().replace('<meta http-equiv="X-UA-Compatible" content="IE=edge">', ""),
         "X-UA-Compatible"),
        ("document mode after a style", page().replace("<head>", "<head><style>a { color: red; }</style>"),
         "X-UA-Compatible"),
    ]
    FINE = [
        ("key number fallback", page(script='addEventListener("keydown", function (e) { var c = e.code || e.keyCode; });')),
        ("ES5 library", page(script='var k = Object.keys({}); var n = [1].map(function (x) { return x; }).indexOf(1);')),
        ("canvas of the engine", page(script='var c = document.createElement("canvas").getContext("2d"); '
                                             'c.save(); c.scale(2, 1); c.arc(0, 0, 1, 0, 6); c.restore();')),
        ("typed array", page(script="var a = new Uint8Array(4);")),
        ("colours without alpha", page(head="<style>#face { color: #fff; background: #0d1b2e; "
                                            "border-color: rgba(13, 27, 46, 0.8); }</style>",
                                       body='<a href="#beef">x</a>', script='var c = "#d9b45a";')),
        ("styled main", page(head="<style>main { display: block; width: 10px; }</style>", body="<main>x</main>")),
    ]

    def test_faults_are_found_and_the_engine_s_features_pass(self):
        findings = check([(name, text) for name, text, _ in self.FAULTS] + self.FINE)
        for name, _, expected in self.FAULTS:
            with self.subTest(fault=name):
                self.assertTrue(any(expected in finding for finding in findings.get(name, [])),
                                f"expected a finding with {expected!r}, got {findings.get(name)}")
        for name, _ in self.FINE:
            with self.subTest(fine=name):
                self.assertNotIn(name, findings)

    def test_emblem_colours_with_alpha_are_found(self):
        svg = '<svg xmlns="http://www.w3.org/2000/svg"><circle r="4" fill="#1b3a5c80" stroke="#d9b45a"/></svg>'
        self.assertEqual(list(check([], [("sprite", svg)])), ["sprite"])


if __name__ == "__main__":
    sys.exit(unittest.main())
