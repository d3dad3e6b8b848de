# -*- coding: utf-8 -*-
# What the modules share: running odbcadm with its scripting options, the
# template that carries names, values and passwords to it on standard input,
# and its JSON results turned into Ansible's (changed, diff, failures).
#
# The modules never write a configuration file themselves: odbcadm changes
# only the keys whose values differ, under the installer library's lock, and
# keeps comments, order and unknown keys of the files. A template is checked
# here only for what would change its own structure (a line break in a value
# starts a new line, a new section even); everything else about a name or a
# value is odbcadm's to accept or refuse, with its own message.

from __future__ import absolute_import, division, print_function
__metaclass__ = type

import json
import os

from ansible.module_utils.six import integer_types, string_types

# Keys whose values odbcadm never prints and the modules never return.
PASSWORD_KEYS = ('password', 'pwd')


def ascii_lower(text):
    # Names in the files match ignoring ASCII case only, as the driver
    # manager matches them; str.lower() would also fold other letters.
    return ''.join(c.lower() if c < '\x80' else c for c in text)


def same_name(a, b):
    return ascii_lower(a) == ascii_lower(b)


def is_password_key(key):
    return ascii_lower(key) in PASSWORD_KEYS


def hide_values(module, value):
    """Keeps value out of Ansible's output and logs (-vvv prints a module's
    arguments): every string in it, and the text of the whole where it is a
    list or a mapping, whatever its type."""
    if value is None:
        return
    if isinstance(value, dict):
        for item in value.values():
            hide_values(module, item)
    elif isinstance(value, (list, tuple, set)):
        for item in value:
            hide_values(module, item)
    if str(value) != '':
        module.no_log_values.add(str(value))


def shared_argument_spec():
    return dict(
        odbcadm=dict(type='str', default='odbcadm'),
        env=dict(type='dict', default={}),
    )


class TemplateError(Exception):
    """A name, key or value that a template line cannot carry whole."""


def _check_text(what, text):
    for char, name in (('\n', 'a line break'), ('\r', 'a carriage return'),
                       ('\0', 'a NUL character')):
        if char in text:
            raise TemplateError('%s holds %s, which no line of odbc.ini or odbcinst.ini can hold'
                                % (what, name))
    if text != text.strip(' \t'):
        raise TemplateError('%s begins or ends with white space, which odbc.ini and '
                            'odbcinst.ini do not keep' % what)


def check_name(what, name):
    if not isinstance(name, string_types) or name == '':
        raise TemplateError('%s must not be empty' % what)
    _check_text(what, name)


# The sections that odbc.ini and odbcinst.ini keep for themselves: in a
# template they are the listing and the driver manager's settings, never a
# data source or a driver that a task could name.
FILE_SECTIONS = ('ODBC', 'ODBC Data Sources', 'ODBC Drivers')


def check_entry_name(what, name):
    check_name(what, name)
    for section in FILE_SECTIONS:
        if same_name(name, section):
            raise TemplateError("'%s' is reserved: odbc.ini and odbcinst.ini keep that section "
                                "for themselves (the listing, the driver manager's settings)"
                                % name)


def check_key(key):
    if not isinstance(key, string_types) or key == '':
        raise TemplateError('an attribute has an empty key')
    _check_text("the key '%s'" % key, key)
    if '=' in key:
        raise TemplateError("the key '%s' holds '=', which ends a key in odbc.ini" % key)
    if key[0] in '[#;':
        raise TemplateError("the key '%s' begins with '%s', which odbc.ini reads as a section "
                            "or a comment" % (key, key[0]))


def value_text(key, value):
    """The value as a template line holds it. YAML turns unquoted yes, 1.5
    or an empty value into a boolean, a float or null, which have no single
    spelling in odbc.ini: those are refused rather than guessed at."""
    if isinstance(value, bool) or not isinstance(value, integer_types + string_types):
        raise TemplateError("the value of '%s' is a %s, not a string: quote it in the playbook "
                            "so that it is stored as written" % (key, type(value).__name__))
    if isinstance(value, integer_types):
        value = str(value)
    _check_text("the value of '%s'" % key, value)
    return value


def template(sections):
    """A template of sections, each (name, [(key, value), ...])."""
    lines = []
    for name, pairs in sections:
        lines.append('[%s]' % name)
        lines.extend('%s=%s' % pair for pair in pairs)
    return '\n'.join(lines) + '\n'


class Odbcadm(object):
    """odbcadm as the module's host runs it."""

    def __init__(self, module):
        self.module = module
        command = module.params['odbcadm']
        if '/' in command:
            self.path = command
        else:
            # None when it is nowhere to be found; run() says so.
            self.path = module.get_bin_path(command, opt_dirs=['/usr/sbin', '/sbin'])
        self.command = command
        self.env = {}
        for name, value in (module.params.get('env') or {}).items():
            if isinstance(value, bool) or not isinstance(value, integer_types + string_types):
                module.fail_json(msg="env: the value of %s must be a string" % name)
            self.env[str(name)] = str(value)
        self.notes = []

    def run(self, args, stdin=None):
        """Runs odbcadm with args and --json, and with stdin, a template,
        on its standard input; the parsed result, or the module fails with
        odbcadm's own message."""
        if self.path is None or not os.access(self.path, os.X_OK):
            self.module.fail_json(msg="cannot run odbcadm: '%s' is not an executable command "
                                      "(set the odbcadm option to its path)" % self.command)
        argv = [self.path] + list(args)
        # Names come after '--', where no name is taken for an option (a data
        # source may be named '--system'); --json goes before it.
        argv.insert(argv.index('--') if '--' in argv else len(argv), '--json')
        if stdin is not None:
            argv.append('-')
        rc, out, err = self.module.run_command(
            argv, data=stdin, binary_data=True, environ_update=self.env,
            errors='surrogate_then_replace', expand_user_and_vars=False)
        doc = None
        try:
            doc = json.loads(out) if out.strip() else None
        except ValueError:
            doc = None
        notes = [line for line in err.splitlines() if line.strip()]
        if rc != 0:
            message = None
            if isinstance(doc, dict) and doc.get('error'):
                message = doc['error']
            elif notes:
                message = '\n'.join(notes)
            else:
                message = 'odbcadm exited with status %d and no message' % rc
            self.module.fail_json(msg=message, rc=rc, cmd=argv,
                                  section=doc.get('section') if isinstance(doc, dict) else None,
                                  stderr=err)
        if doc is None:
            self.module.fail_json(msg='odbcadm printed no JSON result: is it the one of the '
                                      'Halvern Generic ODBC setup kit, with --json?',
                                  rc=rc, cmd=argv, stdout=out, stderr=err)
        for note in notes:
            if note not in self.notes:
                self.notes.append(note)
                self.module.warn(note)
        return doc

    def write(self, args, sections):
        """An import of the template of sections, with --check and --diff
        as the task runs."""
        args = ['import'] + list(args)
        if self.module.check_mode:
            args.append('--check')
        if self.module._diff:
            args.append('--diff')
        doc = self.run(args, stdin=template(sections))
        if not isinstance(doc.get('sections'), list):
            self.module.fail_json(msg='odbcadm import printed no list of sections', result=doc)
        return doc


def _fragment(name, keys, side):
    lines = ['[%s]' % name]
    for entry in keys:
        value = entry.get(side)
        if value is None:
            continue
        # A changed password is masked on both sides; say which side is
        # which, or the diff would show it as a line that did not change.
        if (is_password_key(entry.get('key', '')) and entry.get('old') is not None
                and entry.get('new') is not None):
            value += ' (old)' if side == 'old' else ' (new)'
        lines.append('%s=%s' % (entry.get('key'), value))
    return '\n'.join(lines) + '\n'


def diff_of(doc):
    """Ansible's diff of an import's result: per section, the keys that
    changed, before and after (odbcadm has masked the passwords)."""
    diffs = []
    for section in doc.get('sections', []):
        result = section.get('result')
        keys = section.get('keys') or []
        if result in ('unchanged', 'absent'):
            continue
        header = '%s [%s]' % (section.get('file') or section.get('scope'), section.get('name'))
        diffs.append(dict(
            before_header=header,
            after_header=header,
            before='' if result == 'added' else _fragment(section.get('name'), keys, 'old'),
            after='' if result == 'removed' else _fragment(section.get('name'), keys, 'new'),
        ))
    return diffs


def finish(module, odbcadm, doc, **extra):
    """exit_json with what an import did."""
    result = dict(changed=bool(doc.get('changed')), sections=doc.get('sections', []))
    result.update(extra)
    if module._diff:
        result['diff'] = diff_of(doc)
    module.exit_json(**result)
