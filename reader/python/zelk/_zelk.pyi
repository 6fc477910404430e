from typing import Iterator, List, Optional, Sequence, Tuple, Union

__version__: str

class Box:
    x: int
    y: int
    width: int
    height: int
    def __init__(self, x: int = 0, y: int = 0, width: int = 0, height: int = 0) -> None: ...
    def __iter__(self) -> Iterator[int]: ...

class Glyph:
    box: Box
    answer: Optional[str]
    confidence: float
    runner_up: Optional[str]
    runner_up_confidence: float

class Number:
    text: str
    digits: str
    box: Box
    confidence: float
    uncertain: bool
    status: str
    glyphs: List[Glyph]

class Line:
    box: Box
    numbers: List[Number]
    glyphs: List[Glyph]
    text: str

class Page:
    number: int
    width: int
    height: int
    rotation: int
    lines: List[Line]

class Result:
    text: str
    pages: List[Page]
    pages_in_file: int
    negative: bool
    path: str
    format: str
    numbers: List[Number]
    lines: List[Line]
    def to_json(self) -> str: ...
    def to_tsv(self) -> str: ...
