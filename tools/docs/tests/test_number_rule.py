import pytest

from number_rule import numbers_of_line, output_lines, output_of_text


@pytest.mark.parametrize(
    "text, expected",
    [
        ("Invoice 40213", ["40213"]),
        ("Total: 1,250.75 EUR", ["1,250.75"]),
        ("Summe 1.250,75 EUR", ["1.250,75"]),
        ("Date 12/03/2024   Ref 4471", ["12/03/2024", "4471"]),
        ("Tel. 555-0123", ["555-0123"]),
        ("14:05", ["14:05"]),
        ("-42 °C", ["-42"]),
        ("No. 40213", ["40213"]),
        ("4011 kg", ["4011"]),
        ("3.14", ["3.14"]),
        ("40213.", ["40213"]),
        ("Total: 5", ["5"]),
        ("Balance: -1,250.00", ["-1,250.00"]),
        # a minus after a letter or digit is a hyphen or a separator
        ("pre-42", ["42"]),
        ("5 -3 and 5-3", ["5", "-3", "5-3"]),
        ("x -", []),
        ("--7", ["-7"]),
        # one separator between groups; a doubled one ends the number
        ("1..2", ["1", "2"]),
        ("12:30:", ["12:30"]),
        ("2024-03-12, 9", ["2024-03-12", "9"]),
        ("(030) 1234", ["030", "1234"]),
        ("#40213", ["40213"]),
        ("HELLO WORLD", []),
        ("Oslo lilac SIZE gloss", []),
        ("", []),
        # digits of other scripts and the typographic minus are not ours
        ("\u0663\u0664 \u22124", ["4"]),
    ],
)
def test_numbers_of_line(text, expected):
    assert numbers_of_line(text) == expected


def test_output_lines_skip_lines_without_numbers():
    lines = ["INVOICE", "No. 40213", "Thank you", "Date 12/03/2024   Ref 4471"]
    assert output_lines(lines) == ["40213", "12/03/2024 4471"]
    assert output_lines(["HELLO", "WORLD"]) == []


def test_output_of_text_splits_lines():
    assert output_of_text("12345\n\n67890\nfoo\n") == ["12345", "67890"]
