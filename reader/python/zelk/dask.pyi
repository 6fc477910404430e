import os
from typing import Any, Iterable, Optional, Sequence, Tuple, Union

COLUMNS: Tuple[str, ...]
DEFAULT_PARTITION: int

def reader_loads() -> int: ...
def read_files(paths: Iterable[Union[str, "os.PathLike[str]"]], client: Any = None, method: str = "templates",
               models: Optional[Union[str, "os.PathLike[str]"]] = None,
               db: Optional[Union[str, "os.PathLike[str]"]] = None, send_bytes: bool = False,
               partition_size: int = 256, *, threshold: str = "flattened", digits: bool = False,
               line: bool = False, fields: Optional[Sequence[Tuple[int, int, int, int]]] = None,
               page: Optional[int] = None, min_confidence: Optional[float] = None) -> Any: ...
