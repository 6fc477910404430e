"""The texts of the documents: numbers in the forms people write them,
labels around them, and words without digits."""


def _int(rng, lo, hi):
    return int(rng.integers(lo, hi + 1))


def digits(rng, n_lo=1, n_hi=6):
    n = _int(rng, n_lo, n_hi)
    first = str(_int(rng, 1, 9))
    return first + "".join(str(_int(rng, 0, 9)) for _ in range(n - 1))


def grouped(rng, whole, sep):
    s = str(whole)
    groups = []
    while len(s) > 3:
        groups.insert(0, s[-3:])
        s = s[:-3]
    groups.insert(0, s)
    return sep.join(groups)


def amount(rng):
    """An amount: thousands separators and decimals, in either convention."""
    whole = _int(rng, 0, 10 ** _int(rng, 1, 7) - 1)
    cents = f"{_int(rng, 0, 99):02d}"
    style = _int(rng, 0, 5)
    if style == 0:
        return f"{grouped(rng, whole, ',')}.{cents}"
    if style == 1:
        return f"{grouped(rng, whole, '.')},{cents}"
    if style == 2:
        return f"{whole}.{cents}"
    if style == 3:
        return f"{whole},{cents}"
    if style == 4:
        return grouped(rng, max(1000, whole), ",")
    return str(whole)


def date(rng):
    d, m, y = _int(rng, 1, 28), _int(rng, 1, 12), _int(rng, 1990, 2030)
    style = _int(rng, 0, 4)
    if style == 0:
        return f"{d:02d}/{m:02d}/{y}"
    if style == 1:
        return f"{y}-{m:02d}-{d:02d}"
    if style == 2:
        return f"{d:02d}.{m:02d}.{y}"
    if style == 3:
        return f"{m}/{d}/{y % 100:02d}"
    return f"{d}.{m}.{y}"


def time(rng):
    h, m = _int(rng, 0, 23), _int(rng, 0, 59)
    if rng.random() < 0.3:
        return f"{h:02d}:{m:02d}:{_int(rng, 0, 59):02d}"
    return f"{h:02d}:{m:02d}" if rng.random() < 0.7 else f"{h}:{m:02d}"


def phone(rng):
    style = _int(rng, 0, 3)
    if style == 0:
        return f"{_int(rng, 200, 999)}-{_int(rng, 0, 9999):04d}"
    if style == 1:
        return f"{_int(rng, 200, 999)}-{_int(rng, 200, 999)}-{_int(rng, 0, 9999):04d}"
    if style == 2:
        return f"0{_int(rng, 10, 999)}/{_int(rng, 100000, 9999999)}"
    return f"{_int(rng, 100, 999)} {_int(rng, 1000, 9999)}"


def negative(rng):
    v = str(_int(rng, 1, 999))
    if rng.random() < 0.4:
        v += f".{_int(rng, 0, 9)}"
    return "-" + v


def ident(rng):
    return digits(rng, 3, 8)


def small(rng):
    return str(_int(rng, 1, 99))


def bare_number(rng):
    """A number alone, any of the forms above."""
    return [amount, date, time, phone, negative, ident, small][_int(rng, 0, 6)](rng)


def _case(rng, s):
    r = rng.random()
    if r < 0.2:
        return s.upper()
    if r < 0.3:
        return s.lower()
    return s


# Labels and the forms of their numbers; {n} is filled by the function named.
LABELLED = [
    ("Invoice {ident}",), ("Invoice No. {ident}",), ("No. {ident}",), ("Order #{ident}",),
    ("Total: {amount} EUR",), ("Total {amount}",), ("Amount due: {amount}",), ("Subtotal {amount}",),
    ("Balance: {negative}",), ("Price {amount} USD",), ("VAT {small} %",), ("Discount {small}%",),
    ("Date {date}   Ref {ident}",), ("Date: {date}",), ("Due {date}",), ("Issued on {date}",),
    ("Tel. {phone}",), ("Phone: {phone}",), ("Fax {phone}",), ("Call {phone} today",),
    ("{time}",), ("Time {time}",), ("Opens at {time}",), ("{date} {time}",),
    ("{negative} \u00b0C",), ("Temp. {negative} \u00b0C",), ("{ident} kg",), ("Weight: {small} kg",),
    ("{amount} m",), ("Length {small} cm",), ("Qty {small}   Price {amount}",), ("Page {small} of {small}",),
    ("Room {small}",), ("Account {ident}",), ("Batch {ident} / Lot {ident}",), ("Code: {ident}",),
    ("{amount}",), ("{ident}",), ("{date}",), ("Seats {small}, Row {small}",),
]

_FILL = {"ident": ident, "amount": amount, "negative": negative, "date": date, "time": time,
         "phone": phone, "small": small}


def labelled_parts(rng):
    """A label + number line as its parts: ("label", text) and ("number", text)."""
    tpl = LABELLED[_int(rng, 0, len(LABELLED) - 1)][0]
    out, i = [], 0
    while i < len(tpl):
        if tpl[i] == "{":
            j = tpl.index("}", i)
            out.append(("number", _FILL[tpl[i + 1:j]](rng)))
            i = j + 1
        else:
            j = tpl.find("{", i)
            j = len(tpl) if j < 0 else j
            out.append(("label", _case(rng, tpl[i:j]) if rng.random() < 0.3 else tpl[i:j]))
            i = j
    return out


def labelled(rng):
    """A label + number line."""
    return "".join(t for _, t in labelled_parts(rng))


# Words rich in letters that look like digits (O o l I S B Z g q).
WORDS = (
    "Oslo Boss SIZE gloss quiz ZOO Bag lilac Igloo BOOKS Ozone sizzle Bilbao label NO Logo "
    "goal SOLO Gold quill Basil OIL Lisbon Zagreb Brazil BLISS sigil ISO SIGNAL bogus "
    "Zigzag glib sob bOSS loIS IO OBOE Billing Shipping Seller buyer Customer Address Street "
    "Road Lane Hello World Total amount Invoice Date Signature Name Notes Description "
    "quality quantity Blog goggles Global Big BIG Lobby Gossip Globe Olive solid Bold isobar "
    "Q Z S B O I l g q o GO SO LO OZ oz lb Qs Zs Sl Ol Il lI"
).split()

PUNCT = [",", ".", ":", ";", "!", "?", " -", " &", "'s", ""]


LONG_WORDS = [w for w in WORDS if len(w) >= 4]


def words_line(rng, n_lo=1, n_hi=6):
    """A line of words and punctuation, no digit.  One word at least has four
    letters: "Il" or "O" alone would be a number in many faces, and only the
    word round a look-alike letter tells it from a digit."""
    n = _int(rng, n_lo, n_hi)
    long_at = _int(rng, 0, n - 1)
    ws = []
    for i in range(n):
        pool = LONG_WORDS if i == long_at else WORDS
        w = pool[_int(rng, 0, len(pool) - 1)]
        r = rng.random()
        if r < 0.15:
            w = w.upper()
        elif r < 0.3:
            w = w.lower()
        elif r < 0.4:
            w = w.capitalize()
        if rng.random() < 0.2:
            w += PUNCT[_int(rng, 0, len(PUNCT) - 1)]
        ws.append(w)
    return " ".join(ws)


PARAGRAPH_WORDS = (
    "the of and to in is for that on with as by this be are from at or an it not which have "
    "payment terms conditions goods delivered received order please contact customer service "
    "account balance invoice questions regarding shipment signed below agree policy office "
    "within days upon receipt total amount should be transferred bank details listed above "
    "thank you for your business we look forward working together again kind regards"
).split()


def paragraph_line(rng, chars, with_number):
    """Running text of about CHARS characters; WITH_NUMBER puts one number in."""
    out, length = [], 0
    while length < chars:
        w = PARAGRAPH_WORDS[_int(rng, 0, len(PARAGRAPH_WORDS) - 1)]
        out.append(w)
        length += len(w) + 1
    if with_number:
        at = _int(rng, 0, len(out) - 1)
        out[at] = [small, date, amount, ident][_int(rng, 0, 3)](rng)
    if out:
        out[0] = out[0].capitalize()
    return " ".join(out)
