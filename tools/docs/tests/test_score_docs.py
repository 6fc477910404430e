import os
import stat
import sys

import pytest

import make_docs
import score_docs


@pytest.mark.parametrize(
    "stdout, answer",
    [
        ("40213\n", ["40213"]),
        ("12345\n67890\n", ["12345", "67890"]),
        ("12/03/2024  4471 \n\n", ["12/03/2024 4471"]),
        ("\n", []),
        ("", []),
    ],
)
def test_zelk_answer(stdout, answer):
    assert score_docs.zelk_answer(stdout) == answer


def test_tesseract_answer_takes_the_numbers_by_the_rule():
    text = "Invoice 40213\nTotal: 1,250.75 EUR\n\nHELLO WORLD\nTel. 555-0123.\n\x0c"
    assert score_docs.tesseract_answer(text) == ["40213", "1,250.75", "555-0123"]


@pytest.mark.parametrize(
    "expected, got, found, total",
    [
        (["12 34", "56"], ["12 34", "56"], 3, 3),
        (["12 34", "56"], ["56 12"], 2, 3),
        (["7 7"], ["7"], 1, 2),
        (["7"], ["7 7 7"], 1, 1),
        ([], ["1"], 0, 0),
    ],
)
def test_recall(expected, got, found, total):
    assert score_docs.recall(expected, got) == (found, total)


@pytest.fixture
def manifest(tmp_path):
    """Four images (their bytes do not matter) and a reader that answers from a
    table: right on two, wrong on one, silent on one."""
    rows = [
        ["a/0000.png", "validation", "label-number", "f", "40213", "grey"],
        ["a/0001.png", "validation", "label-number", "f", "1,250.75", "grey"],
        ["b/0000.png", "validation", "multi-line", "f", "12345 | 67890", "grey"],
        ["c/0000.png", "validation", "text-only", "f", "", "grey"],
    ]
    for r in rows:
        (tmp_path / r[0]).parent.mkdir(exist_ok=True)
        (tmp_path / r[0]).write_bytes(b"")
    m = tmp_path / "manifest.tsv"
    m.write_text("\t".join(make_docs.COLUMNS) + "\n" + "".join("\t".join(r) + "\n" for r in rows))
    answers = {"a/0000.png": "40213\n", "a/0001.png": "1250.75\n", "b/0000.png": "12345\n67890\n",
               "c/0000.png": "\n"}
    prog = tmp_path / "reader.py"
    prog.write_text(
        f"#!{sys.executable}\nimport sys\nans = {answers!r}\n"
        "p = sys.argv[1]\nsys.stdout.write(ans['/'.join(p.split('/')[-2:])])\n")
    prog.chmod(prog.stat().st_mode | stat.S_IEXEC)
    return m, prog


def test_scores_and_failures(manifest, tmp_path, capsys):
    m, prog = manifest
    out = tmp_path / "scores"
    assert score_docs.main([str(m), "--zelk-read", str(prog), "--jobs", "2", "--out", str(out)]) == 0
    table = capsys.readouterr().out
    assert "| label-number | 2 | 98 % | 50.0 % | 50.0 % |" in table
    assert "| multi-line | 2 |" not in table and "| multi-line | 1 | 95 % | 100.0 % | 100.0 % |" in table
    assert "| text-only | 1 | 99.5 % no digit | 100.0 % | - |" in table
    assert "| all | 4 |  | 75.0 % | 75.0 % |" in table
    fails = (out / "failures.tsv").read_text().splitlines()
    assert len(fails) == 2
    assert fails[1].split("\t")[:7] == ["zelk-read", "a/0001.png", "label-number", "f", "0", "1,250.75", "1250.75"]
    assert len((out / "results.tsv").read_text().splitlines()) == 5


def test_tesseract_gets_the_mode_of_the_kind():
    rd = score_docs.tesseract_reader("tesseract")
    assert rd.command("x.png", "page") == ["tesseract", "x.png", "stdout", "--psm", "3"]
    assert rd.command("x.png", "label-number")[-2:] == ["--psm", "7"]
    assert rd.env["OMP_THREAD_LIMIT"] == "1"
    rd = score_docs.tesseract_reader("tesseract", {"page": 11})
    assert rd.command("x.png", "page")[-2:] == ["--psm", "11"]
    assert rd.command("x.png", "turned")[-2:] == ["--psm", "1"]


def test_zelk_options_come_before_the_file(manifest, tmp_path, capsys):
    m, _ = manifest
    echo = tmp_path / "echo.py"
    echo.write_text(f"#!{sys.executable}\nimport sys\nprint(' '.join(a for a in sys.argv[1:-1]))\n")
    echo.chmod(0o755)
    score_docs.main([str(m), "--zelk-read", str(echo), "--zelk-option=40213", "--kinds", "label-number",
                     "--out", str(tmp_path / "s")])
    assert "| label-number | 2 | 98 % | 50.0 % |" in capsys.readouterr().out


@pytest.mark.parametrize(
    "suffix, args, message",
    [
        ("", ["--psm", "pages=3"], "--psm pages=3: KIND=N"),
        ("", ["--tesseract", "/nonexistent/tesseract"], "/nonexistent/tesseract: no such program"),
        (".gone", [], "manifest.tsv.gone: No such file"),
    ],
)
def test_wrong_command_lines_are_refused(manifest, capsys, suffix, args, message):
    m, prog = manifest
    with pytest.raises(SystemExit) as e:
        score_docs.main([str(m) + suffix, "--zelk-read", str(prog)] + args)
    assert e.value.code == 2
    assert message in capsys.readouterr().err


def test_limit_and_kinds(manifest, tmp_path, capsys):
    m, prog = manifest
    score_docs.main([str(m), "--zelk-read", str(prog), "--kinds", "label-number", "--limit", "1",
                     "--out", str(tmp_path / "s")])
    table = capsys.readouterr().out
    assert "| label-number | 1 | 98 % | 100.0 % |" in table
    assert "multi-line" not in table


@pytest.mark.parametrize(
    "look, tag, has",
    [
        ("grey,jpeg85,frame", "jpeg", True),
        ("grey,jpeg85,frame", "frame", True),
        ("grey,frame", "fr", False),
        ("colour,turned90", "turned90", True),
        ("colour,turned90", "turned", True),
        ("grey,skew-12.5", "skew", True),
        ("grey,label-above", "label", False),
        ("", "frame", False),
    ],
)
def test_has_tag(look, tag, has):
    assert score_docs.has_tag(look, tag) == has


def test_tag_table_splits_a_kind(capsys):
    rows = [{"kind": "seven-segment", "look": look} for look in ("led,frame", "lcd", "lcd,frame", "led")]
    answers = [("zelk-read", r, [], 0, 0.0, ok) for r, ok in zip(rows, (True, False, True, True))]
    answers.append(("zelk-read", {"kind": "page", "look": "frame"}, [], 0, 0.0, False))
    score_docs.tag_table(answers, ["frame"], ["zelk-read"])
    out = capsys.readouterr().out
    assert "| seven-segment | frame | 2 | 100.0 % |" in out
    assert "| seven-segment | no frame | 2 | 50.0 % |" in out
    assert "page" not in out  # every page has the tag: nothing to compare
