"""The audits web developers run on a page, from the page test's npm client (audits/, pinned by its
lock file): html-validate's recommended rules on the built page, and Lighthouse, driven with
Debian's Chromium, for its desktop and its mobile preset. Accessibility, best practices and SEO
must score 1.0; the performance figures are timing and only printed."""
import json
import os

from engines import CHROMIUM
from testkit import run_to_end

HERE = os.path.dirname(os.path.abspath(__file__))
CATEGORIES = ("accessibility", "best-practices", "seo")
PRESETS = ("desktop", "mobile")
# Printed, never asserted: Lighthouse's performance score and the figures behind it.
FIGURES = (("total-blocking-time", "total blocking time"),
           ("largest-contentful-paint", "largest contentful paint"),
           ("first-contentful-paint", "first contentful paint"))


def check_html(check, modules, page_dir):
    status, out, err = run_to_end(
        ["node", os.path.join(modules, "html-validate", "bin", "html-validate.mjs"),
         "--config", os.path.join(HERE, "audits", "htmlvalidate.json"),
         os.path.join(page_dir, "index.html")])
    check(status == 0, "html-validate's recommended rules pass on the built page%s"
          % ("" if status == 0 else ": " + (out + err).strip().replace("\n", "; ")))


def lighthouse(modules, url, preset, work):
    """Lighthouse's report of the page for PRESET, or None with why it gave none."""
    # Chromium dies with Lighthouse, which dies with this test, even when that is killed.
    launcher = os.path.join(work, "lighthouse-chromium")
    with open(launcher, "w", encoding="ascii") as file:
        file.write('#!/bin/sh\nexec setpriv --pdeathsig KILL %s "$@"\n' % CHROMIUM)
    os.chmod(launcher, 0o755)
    flags = ["--headless=new", "--enable-unsafe-swiftshader", "--force-color-profile=srgb",
             "--disable-background-networking", "--disable-component-update",
             "--no-first-run", "--disable-sync", "--disable-extensions"]
    if os.geteuid() == 0:
        flags.append("--no-sandbox")  # Chromium refuses to run as root with its sandbox.
    report = os.path.join(work, "lighthouse-%s.json" % preset)
    command = ["node", os.path.join(modules, "lighthouse", "cli", "index.js"), url,
               "--output=json", "--output-path=" + report, "--quiet",
               "--only-categories=performance," + ",".join(CATEGORIES),
               "--chrome-flags=" + " ".join(flags)]
    if preset == "desktop":
        command.append("--preset=desktop")
    env = dict(os.environ, CHROME_PATH=launcher, TMPDIR=work)
    status, out, err = run_to_end(command, seconds=180, env=env)
    if status != 0 or not os.path.exists(report):
        return None, "Lighthouse ended with status %s: %s" % (status, (out + err).strip()[-500:])
    with open(report, encoding="utf-8") as file:
        return json.load(file), ""


def check_lighthouse(check, modules, url, work):
    for preset in PRESETS:
        report, why = lighthouse(modules, url, preset, work)
        if not check(report is not None and not report.get("runtimeError"),
                     "Lighthouse, %s: a report (%s)" % (preset, why or
                                                        (report or {}).get("runtimeError"))):
            continue
        categories = report["categories"]
        for name in CATEGORIES:
            score = categories[name]["score"]
            failing = [ref["id"] for ref in categories[name]["auditRefs"] if ref["weight"] > 0 and
                       report["audits"][ref["id"]]["score"] not in (None, 1)]
            check(score == 1, "Lighthouse, %s: %s %s (audits below 1: %s)"
                  % (preset, name, score, failing or "none"))
        audits = report["audits"]
        print("Lighthouse %s, %s: performance %s, %s" % (
            report["lighthouseVersion"], preset, categories["performance"]["score"],
            ", ".join("%s %s" % (what, audits[key]["displayValue"].replace("\u00a0", " "))
                      for key, what in FIGURES)), flush=True)
