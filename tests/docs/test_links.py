"""The documentation's relative links lead to files that exist and, with an
anchor, to a heading of that file, so that a page moved or a heading renamed
fails here instead of leaving a reader at a dead link."""

import os
import pathlib
import re

import pytest

SOURCE = pathlib.Path(os.environ["VARNOCK_SOURCE_DIR"])
PAGES = [SOURCE / "README.md", SOURCE / "bench" / "README.md", SOURCE / "fuzz" / "README.md",
         *sorted((SOURCE / "docs").rglob("*.md"))]
LINK = re.compile(r"\]\(([^)\s]+)\)")
FENCE = re.compile(r"^```.*?^```", re.MULTILINE | re.DOTALL)


def anchors(page):
    # A heading's anchor as GitHub makes it: lower case, punctuation dropped, blanks as "-".
    text = FENCE.sub("", page.read_text(encoding="utf-8"))
    return {re.sub(r"[^\w\- ]", "", heading.strip().lower()).replace(" ", "-")
            for heading in re.findall(r"^#+ (.*)$", text, re.MULTILINE)}


def links():
    for page in PAGES:
        text = FENCE.sub("", page.read_text(encoding="utf-8"))
        for target in LINK.findall(text):
            if "://" not in target:
                yield pytest.param(page, target, id=f"{page.relative_to(SOURCE)}:{target}")


@pytest.mark.parametrize("page,target", list(links()))
def test_a_relative_link_leads_to_a_file_and_heading(page, target):
    path, _, anchor = target.partition("#")
    destination = (page.parent / path).resolve() if path else page
    assert destination.exists(), f"{target} in {page.relative_to(SOURCE)} leads nowhere"
    if anchor:
        assert anchor in anchors(destination), f"{destination.name} has no heading #{anchor}"


def test_every_decision_record_is_in_the_index():
    decisions = SOURCE / "docs" / "decisions"
    listed = set(LINK.findall((decisions / "README.md").read_text(encoding="utf-8")))
    records = {page.name for page in decisions.glob("*.md") if page.name != "README.md"}
    assert records == listed
