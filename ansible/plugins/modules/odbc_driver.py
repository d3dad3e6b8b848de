# -*- coding: utf-8 -*-

from __future__ import absolute_import, division, print_function
__metaclass__ = type

DOCUMENTATION = r'''
---
module: odbc_driver
short_description: Register, configure and remove ODBC drivers
description:
  - Keeps an ODBC driver's registration in odbcinst.ini as the task describes
    it, through C(odbcadm import --drivers). Only keys whose values differ are
    written, everything else in the file stays as it is, byte for byte.
  - A second run of the same task reports C(changed=false) and changes no byte.
  - Removing a driver keeps the data sources that use it, unless
    I(remove_data_sources=true).
options:
  name:
    description:
      - The name the driver is registered under (its section in odbcinst.ini),
        the name that data sources give in their C(Driver) key.
    type: str
    required: true
  driver:
    description:
      - The driver library, the C(Driver) key, an absolute path, or a bare
        file name that the driver manager finds in its ODBC module folder
        (on Debian C(/usr/lib/<multiarch>/odbc)), as Debian's driver packages
        register them.
      - A new registration needs it, and so does I(exclusive=true); left out,
        the stored one is kept.
    type: str
  setup:
    description:
      - The driver's setup library, the C(Setup) key, a path or a bare name
        as for I(driver). Left out, the stored one is kept.
    type: str
  attributes:
    description:
      - Further keys of the registration, for example C(Description),
        C(FileUsage), C(Threading). Values are strings; quote them in YAML
        (unquoted C(yes) or C(1.10) is refused, whole numbers are taken as
        written).
      - Keys not named here are left as they are, unless I(exclusive=true).
    type: dict
    default: {}
  scope:
    description:
      - C(system), the default, for the system's drivers
        (C(ODBCSYSINI)/odbcinst.ini, else C(/etc/odbcinst.ini)), which every
        program on the host reads.
      - C(user) for the drivers of the user the module runs as
        (C(~/.odbcinst.ini)).
    type: str
    choices: [system, user]
    default: system
  state:
    description:
      - C(present) registers the driver or brings its keys to the values
        given; C(absent) removes its registration (nothing happens when it
        is not registered).
    type: str
    choices: [present, absent]
    default: present
  exclusive:
    description:
      - With C(true) the registration ends with exactly C(Driver), C(Setup)
        and the keys of I(attributes) that the task gives; other keys are
        removed.
    type: bool
    default: false
  remove_data_sources:
    description:
      - With I(state=absent), also remove the data sources that go with the
        driver, by the installer library's one rule (the C(data_sources) of
        C(odbcadm drivers --json), which C(odbcadm driver remove) announces
        and removes), that is those of the driver's configuration that name
        it, or its library's path where no other registration serves that
        library.
        A data source that another driver still serves stays. They are
        removed first, so that no data source is left naming a driver that
        is gone; check mode and diff mode cover them too.
    type: bool
    default: false
extends_documentation_fragment:
  - halvern.odbc.odbcadm
attributes:
  check_mode:
    support: full
    description: Nothing is written; the result says what would change.
  diff_mode:
    support: full
    description: The keys that change, old and new.
notes:
  - The files are written by odbcadm, never by the module; every error of
    odbcadm fails the task with odbcadm's message.
seealso:
  - module: halvern.odbc.odbc_dsn
  - module: halvern.odbc.odbc_facts
author:
  - Halvern
'''

EXAMPLES = r'''
- name: Debian's SQLite 3 driver, registered as its package names it
  halvern.odbc.odbc_driver:
    name: SQLite3
    driver: libsqlite3odbc.so
    setup: libsqlite3odbc.so
    attributes:
      Description: SQLite3 ODBC Driver
      UsageCount: "1"

- name: The driver is gone, and so are its data sources
  halvern.odbc.odbc_driver:
    name: Old Warehouse
    state: absent
    remove_data_sources: true
'''

RETURN = r'''
result:
  description: What odbcadm did to the registration (or, in check mode, would do).
  returned: always
  type: str
  choices: [added, changed, unchanged, removed, absent]
  sample: added
file:
  description: The drivers file that holds, or held, the registration.
  returned: always
  type: str
  sample: /etc/odbcinst.ini
sections:
  description:
    - The sections of odbcadm's JSON results, one per section written; with
      I(remove_data_sources=true) the data sources come first.
    - In diff mode each carries C(keys), the keys that changed with their old
      and new values (null where there is none), passwords as C(********).
  returned: always
  type: list
  elements: dict
  sample:
    - name: SQLite3
      kind: driver
      scope: system
      file: /etc/odbcinst.ini
      result: added
removed_data_sources:
  description: The data sources removed with the driver, as (scope, name).
  returned: with I(remove_data_sources=true)
  type: list
  elements: dict
  sample:
    - name: warehouse
      scope: system
'''

from ansible.module_utils.basic import AnsibleModule
from ansible_collections.halvern.odbc.plugins.module_utils.odbcadm import (
    Odbcadm, TemplateError, check_entry_name, check_key, finish, same_name, shared_argument_spec,
    value_text)


def main():
    argument_spec = shared_argument_spec()
    argument_spec.update(
        name=dict(type='str', required=True),
        driver=dict(type='str'),
        setup=dict(type='str'),
        attributes=dict(type='dict', default={}),
        scope=dict(type='str', choices=['system', 'user'], default='system'),
        state=dict(type='str', choices=['present', 'absent'], default='present'),
        exclusive=dict(type='bool', default=False),
        remove_data_sources=dict(type='bool', default=False),
    )
    module = AnsibleModule(argument_spec=argument_spec, supports_check_mode=True)
    params = module.params
    name = params['name']
    pairs = []
    try:
        check_entry_name('the driver name', name)
        if params['state'] == 'present':
            for key in ('driver', 'setup'):
                if params[key] is not None:
                    pairs.append((key.capitalize(), value_text(key.capitalize(), params[key])))
            for key, value in params['attributes'].items():
                check_key(key)
                if same_name(key, 'Driver') or same_name(key, 'Setup'):
                    raise TemplateError("give the library with the %s option, not as the "
                                        "attribute '%s'" % (key.lower(), key))
                pairs.append((key, value_text(key, value)))
    except TemplateError as e:
        module.fail_json(msg='%s: %s' % (name, e))

    odbcadm = Odbcadm(module)
    if params['state'] == 'present' and params['driver'] is None:
        # Without its library a registration loads nothing: a new one
        # needs it, and exclusive would remove the stored one.
        if params['exclusive']:
            module.fail_json(msg='%s: exclusive needs the driver option, or the registration '
                                 'would lose its library' % name)
        registered = [entry for entry in odbcadm.run(['drivers', '--' + params['scope']])
                      if same_name(entry.get('name', ''), name)]
        if not registered:
            module.fail_json(msg="%s: no such driver is registered in the %s configuration; a "
                                 "new registration needs the driver option, its library"
                                 % (name, params['scope']))
    sections = []
    removed = None
    sources_changed = False
    if params['state'] == 'absent' and params['remove_data_sources']:
        # The installer library says which data sources go with the driver,
        # as its own removal and odbcadm's driver remove take them.
        registered = [entry for entry in odbcadm.run(['drivers', '--' + params['scope']])
                      if same_name(entry.get('name', ''), name) and 'scope' in entry]
        names = registered[0].get('data_sources', []) if registered else []
        scope = registered[0]['scope'] if registered else params['scope']
        removed = [dict(name=n, scope=scope) for n in names]
        if names:
            doc = odbcadm.write(['--absent', '--' + scope], [(n, []) for n in names])
            sources_changed = sources_changed or bool(doc.get('changed'))
            sections.extend(doc['sections'])

    args = ['--drivers', '--' + params['scope']]
    if params['state'] == 'absent':
        args.append('--absent')
    elif params['exclusive']:
        args.append('--replace')
    doc = odbcadm.write(args, [(name, pairs)])
    mine = [s for s in doc['sections'] if same_name(s.get('name', ''), name)]
    section = mine[0] if mine else {}
    doc['changed'] = bool(doc.get('changed')) or sources_changed
    doc['sections'] = sections + doc['sections']
    extra = dict(result=section.get('result'), file=section.get('file'))
    if removed is not None:
        extra['removed_data_sources'] = removed
    finish(module, odbcadm, doc, **extra)


if __name__ == '__main__':
    main()
