"""The numbers of a line of text, as zelk-read prints them.

A number is a maximal run of an optional leading minus, digits, and groups of
one separator (. , / - :) followed by digits.  The minus belongs to the
number only where no letter or digit stands before it and a digit follows;
a separator that no digit follows ends the number ("40213." gives 40213).
The same rule makes the expected output of a generated image from its text
and takes the numbers out of another program's text.
"""
import re

# [^\W_] is a letter or digit of any script; only ASCII digits make numbers.
_NUMBER = re.compile(r"(?:(?<![^\W_])-)?[0-9]+(?:[.,/:-][0-9]+)*")


def numbers_of_line(text):
    """The numbers of one line of text, left to right."""
    return _NUMBER.findall(text)


def output_lines(lines):
    """The output of an image whose text lines are LINES (top to bottom):
    one string per line that holds numbers, its numbers joined by one blank."""
    out = []
    for line in lines:
        found = numbers_of_line(line)
        if found:
            out.append(" ".join(found))
    return out


def output_of_text(text):
    """output_lines of a whole text, its lines split at line breaks."""
    return output_lines(text.splitlines())
