#!/usr/bin/env python3
"""Rewrites log-and-return blocks as the one-line guards of Lib/app/Guard.h.

  if (COND) {            ->  KP_FAIL_IF(COND, VALUE);
    LOG_ERROR_HERE();
    return VALUE;
  }

Also LOG_ERROR(...) / LogPrintf(KP_HERE, LOG_LEVEL_ERROR, ...) blocks
(KP_FAIL_IF_MSG) and FAILED(hr) blocks logging LOG_HR(hr) (KP_RETURN_IF_FAILED,
KP_FAIL_IF_FAILED). Only blocks of exactly one log statement and one return
are touched; other loggers and blocks that do more stay as they are (listed
as "kept" on stderr). Adds the Guard.h include where needed.

Usage: scripts/guard_blocks.py FILE...   (rewrites the files in place)"""
import re, sys

LIMIT = 100

def balanced(text):
    depth = 0
    instr = None
    esc = False
    for ch in text:
        if instr:
            if esc: esc = False
            elif ch == '\\': esc = True
            elif ch == instr: instr = None
            continue
        if ch in '"\'': instr = ch
        elif ch in '([{': depth += 1
        elif ch in ')]}': depth -= 1
    return depth == 0 and instr is None

def top_level_comma(text):
    depth = 0; instr = None; esc = False
    for ch in text:
        if instr:
            if esc: esc = False
            elif ch == '\\': esc = True
            elif ch == instr: instr = None
            continue
        if ch in '"\'': instr = ch
        elif ch in '([{': depth += 1
        elif ch in ')]}': depth -= 1
        elif ch == ',' and depth == 0: return True
    return False

def join(lines):
    out = lines[0].strip()
    for l in lines[1:]:
        s = l.strip()
        # adjacent string literals stay adjacent with one space
        out += ' ' + s
    return out

def split_args(text):
    """Top-level comma split."""
    parts=[]; depth=0; instr=None; esc=False; cur=''
    for ch in text:
        if instr:
            cur+=ch
            if esc: esc=False
            elif ch=='\\': esc=True
            elif ch==instr: instr=None
            continue
        if ch in '"\'': instr=ch
        elif ch in '([{': depth+=1
        elif ch in ')]}': depth-=1
        if ch==',' and depth==0:
            parts.append(cur); cur=''
        else: cur+=ch
    parts.append(cur)
    return [p.strip() for p in parts]

def logical_atoms(text):
    """Splits a condition at top-level || and && (the operator stays at the end of its piece)."""
    atoms=[]; depth=0; instr=None; esc=False; cur=''; k=0
    while k < len(text):
        ch=text[k]
        if instr:
            cur+=ch
            if esc: esc=False
            elif ch=='\\': esc=True
            elif ch==instr: instr=None
            k+=1; continue
        if ch in '"\'': instr=ch
        elif ch in '([{': depth+=1
        elif ch in ')]}': depth-=1
        if depth==0 and text.startswith((' || ', ' && '), k):
            atoms.append(cur + text[k:k+3]); cur=''; k+=4; continue
        cur+=ch; k+=1
    atoms.append(cur)
    return atoms

def wrap_atoms(indent, head, args):
    col = len(indent) + len(head) + 1
    pieces = []  # (text, separator after)
    for ai, a in enumerate(args):
        atoms = logical_atoms(a) if ai == 0 else [a]
        for ti, t in enumerate(atoms):
            last_atom = ti == len(atoms) - 1
            if not last_atom: pieces.append((t, ' '))
            elif ai < len(args) - 1: pieces.append((t, ', '))
            else: pieces.append((t, ');'))
    lines = []; cur = indent + head + '('
    for t, sep in pieces:
        piece = t + sep
        if cur.endswith('(') or len(cur) + len(piece.rstrip()) <= LIMIT:
            cur += piece
        else:
            lines.append(cur.rstrip())
            cur = ' ' * col + piece
        if len(cur.rstrip()) > LIMIT: return None
    lines.append(cur.rstrip())
    return lines

def wrap(indent, head, args):
    r = wrap_plain(indent, head, args)
    return r if r is not None else wrap_atoms(indent, head, args)

def wrap_plain(indent, head, args):
    """head(args...); fitted into LIMIT columns, continuation aligned after '('."""
    one = indent + head + '(' + ', '.join(args) + ');'
    if len(one) <= LIMIT: return [one]
    col = len(indent) + len(head) + 1
    lines = []; cur = indent + head + '('
    for i, a in enumerate(args):
        piece = a + (', ' if i < len(args) - 1 else ');')
        if cur.endswith('(') or len(cur) + len(piece.rstrip()) <= LIMIT:
            cur += piece
        else:
            lines.append(cur.rstrip())
            cur = ' ' * col + piece
        if len(cur.rstrip()) > LIMIT: return None
    lines.append(cur.rstrip())
    return lines

def convert(src):
    lines = src.split('\n')
    out = []; i = 0; n = 0; skipped = 0
    while i < len(lines):
        m = re.match(r'^(\s*)if \((.*)$', lines[i])
        if not m:
            out.append(lines[i]); i += 1; continue
        indent = m.group(1)
        # condition lines up to one ending in ') {'
        j = i; cond_lines = [lines[i]]
        def done(t):
            return t.endswith(') {') and balanced(t[:-2])
        while not done(join(cond_lines)) and balanced(join(cond_lines)) is False and j - i < 4:
            j += 1
            if j >= len(lines) or ';' in lines[j] or not lines[j].startswith(indent + '  '):
                break
            cond_lines.append(lines[j])
        header = join(cond_lines)
        if not header.endswith(') {') or not header.startswith('if ('):
            out.append(lines[i]); i += 1; continue
        cond = header[4:-3]
        if not balanced(cond) or '//' in header:
            out.append(lines[i]); i += 1; continue
        # log statement
        k = j + 1
        if k >= len(lines) or not lines[k].startswith(indent + '  ') or lines[k].startswith(indent + '   '):
            out.append(lines[i]); i += 1; continue
        log_lines = [lines[k]]
        while not (balanced(join(log_lines)) and join(log_lines).endswith(';')) and len(log_lines) < 6:
            k += 1
            if k >= len(lines): break
            log_lines.append(lines[k])
        log = join(log_lines)
        ret_i = k + 1
        close_i = k + 2
        if close_i >= len(lines) or lines[close_i] != indent + '}' or lines[ret_i].strip().startswith('//'):
            out.append(lines[i]); i += 1; continue
        ret = lines[ret_i].strip()
        rm = re.match(r'^return(?: (.*))?;$', ret)
        if not rm or not lines[ret_i].startswith(indent + '  ') or lines[ret_i].startswith(indent + '   '):
            out.append(lines[i]); i += 1; continue
        value = rm.group(1) or ''
        if value and (top_level_comma(value) or not balanced(value) or 'LOG' in value or 'Log' in value):
            out.append(lines[i]); i += 1; continue
        if top_level_comma(cond) and '<' in cond:
            out.append(lines[i]); i += 1; continue
        new = None
        hrm = re.match(r'^FAILED\((\w+)\)$', cond)
        if log in ('LOG_ERROR_HERE();', 'LOG_ERROR("error");'):
            args = [cond] + ([value] if value else [])
            new = wrap(indent, 'KP_FAIL_IF', args)
        elif hrm and log in ('LOG_HR(%s);' % hrm.group(1), 'LogHResultError(KP_HERE, %s);' % hrm.group(1)):
            v = hrm.group(1)
            if value == v:
                new = [indent + 'KP_RETURN_IF_FAILED(%s);' % v]
            else:
                new = wrap(indent, 'KP_FAIL_IF_FAILED', [v] + ([value] if value else []))
        else:
            lm = re.match(r'^LOG_ERROR\((.*)\);$', log, re.S)
            lp = re.match(r'^(?:::)?LogPrintf\(KP_HERE, LOG_LEVEL_ERROR, (.*)\);$', log, re.S)
            mm = lm or lp
            if mm and balanced(mm.group(1)):
                fmt_args = split_args(mm.group(1))
                new = wrap(indent, 'KP_FAIL_IF_MSG', [cond, value] + fmt_args)
                # an empty value needs no special care: "return ;"
        if new is None:
            if log.startswith(('LOG_', 'LogPrintf', '::LogPrintf', 'LogHResultError')):
                skipped += 1
                sys.stderr.write('  kept: %s\n' % (header + ' ' + log + ' ' + ret)[:160])
            out.append(lines[i]); i += 1; continue
        out.extend(new); n += 1
        i = close_i + 1
    return '\n'.join(out), n, skipped

total = 0
for path in sys.argv[1:]:
    src = open(path).read()
    dst, n, skipped = convert(src)
    if n:
        if '#include "Lib/app/Guard.h"' not in dst and not path.endswith('Lib/app/Guard.h'):
            # beside the first project include of Lib/app/Log.h, else after the last #include
            if '#include "Lib/app/Log.h"' in dst:
                dst = dst.replace('#include "Lib/app/Log.h"', '#include "Lib/app/Guard.h"\n#include "Lib/app/Log.h"', 1)
            else:
                incs = [m for m in re.finditer(r'^#include "[^"]+"\n', dst, re.M)]
                at = incs[-1].end()
                dst = dst[:at] + '#include "Lib/app/Guard.h"\n' + dst[at:]
        open(path, 'w').write(dst)
    total += n
    print('%4d converted, %3d kept  %s' % (n, skipped, path))
print('total', total)
