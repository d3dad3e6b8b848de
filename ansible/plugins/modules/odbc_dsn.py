# -*- coding: utf-8 -*-

from __future__ import absolute_import, division, print_function
__metaclass__ = type

DOCUMENTATION = r'''
---
module: odbc_dsn
short_description: Add, change and remove ODBC data sources
description:
  - Keeps an ODBC data source of odbc.ini as the task describes it, through
    C(odbcadm import). Only keys whose values differ are written, and the rest
    of the file (other data sources, comments, order, keys the task does not
    name) stays as it is, byte for byte.
  - A second run of the same task reports C(changed=false) and changes no byte.
  - The data source's line in C([ODBC Data Sources]) and its C(Driver) key
    are written as unixODBC's own tools write them, so that every ODBC program
    on the host sees the data source.
  - Names and values go to odbcadm on its standard input, never on its
    command line, where every local user could read them.
options:
  name:
    description:
      - The name of the data source (its section in odbc.ini).
    type: str
    required: true
    aliases: [dsn]
  driver:
    description:
      - The registered driver of the data source (a section of odbcinst.ini,
        for example C(PostgreSQL Unicode)), stored in its C(Driver) key.
      - Required with I(state=present).
    type: str
  attributes:
    description:
      - Keys and values of the data source, for example C(Servername),
        C(Database), C(Port). Keys match ignoring ASCII case, as the driver
        manager matches them.
      - Keys not named here are left as they are, unless I(exclusive=true).
      - Values are strings. Quote them in YAML; an unquoted C(yes), C(1.10)
        or empty value would arrive as a boolean, a number or null and is
        refused rather than stored as something other than what was written.
        Whole numbers such as C(5432) are taken as written.
      - The keys C(Password) and C(PWD) are refused here; give the password
        with I(password), which Ansible keeps out of its output and logs.
    type: dict
    default: {}
  password:
    description:
      - The password of the data source, stored under the key C(Password).
      - It is never printed, nor shown in a diff (shown as C(********)).
      - In a user's data sources file odbcadm closes the file to its owner
        (mode 0600); in the system's file, which every local user may read, it
        is stored as asked and odbcadm warns.
    type: str
  scope:
    description:
      - C(system), the default, for the system's data sources
        (C(ODBCSYSINI)/odbc.ini, else C(/etc/odbc.ini)). A play configures a
        host, and the programs and services on it run as other users than the
        one the task runs as, so a data source is the host's unless asked.
      - C(user) for the data sources of the user the module runs as (C(ODBCINI),
        else C(~/.odbc.ini)).
      - The command line differs on purpose. C(odbcadm add) and C(odbcadm
        import) write the user's own file unless C(--system) is given, as
        unixODBC's C(odbcinst -i -s) does, since a person at a shell needs no
        root for their own data sources.
    type: str
    choices: [system, user]
    default: system
  state:
    description:
      - C(present) adds the data source or brings its keys to the values
        given; C(absent) removes it (nothing happens when it does not exist).
    type: str
    choices: [present, absent]
    default: present
  exclusive:
    description:
      - With C(true) the data source ends with exactly C(Driver), the keys of
        I(attributes) and C(Password) when I(password) is given; other keys,
        the stored password among them, are removed.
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
    description: The keys that change, old and new, passwords masked.
notes:
  - Data sources of the kit's own driver C(Halvern Generic ODBC) are checked
    against its attribute table as C(odbcadm add --no-window) checks them;
    short keywords are stored under their long names, and an unknown key or a
    value beyond its length stores nothing.
  - Every error of odbcadm fails the task with odbcadm's message; nothing of
    the task is written then.
seealso:
  - module: halvern.odbc.odbc_driver
  - module: halvern.odbc.odbc_facts
author:
  - Halvern
'''

EXAMPLES = r'''
- name: The sales database, for every user of the host
  halvern.odbc.odbc_dsn:
    name: sales
    driver: PostgreSQL Unicode
    attributes:
      Servername: db1.example.com
      Port: "5432"
      Database: sales
      Username: report
    password: "{{ vault_sales_password }}"

- name: A data source of the deploying user, in a configuration of its own
  halvern.odbc.odbc_dsn:
    name: app
    driver: SQLite3
    attributes:
      Database: /srv/app/app.db
    scope: user
    exclusive: true
  environment:
    ODBCINI: /srv/app/odbc.ini

- name: No more test data source
  halvern.odbc.odbc_dsn:
    name: test
    state: absent
'''

RETURN = r'''
result:
  description: What odbcadm did to the data source (or, in check mode, would do).
  returned: always
  type: str
  choices: [added, changed, unchanged, removed, absent]
  sample: changed
file:
  description: The data sources file that holds, or held, the data source.
  returned: always
  type: str
  sample: /etc/odbc.ini
sections:
  description:
    - The sections of odbcadm's JSON result, one per section written.
    - In diff mode each carries C(keys), the keys that changed with their old
      and new values (null where there is none), passwords as C(********).
  returned: always
  type: list
  elements: dict
  sample:
    - name: sales
      kind: data source
      scope: system
      file: /etc/odbc.ini
      result: changed
'''

from ansible.module_utils.basic import AnsibleModule
from ansible.module_utils.six import string_types
from ansible_collections.halvern.odbc.plugins.module_utils.odbcadm import (
    Odbcadm, TemplateError, check_entry_name, check_key, check_name, finish, hide_values,
    is_password_key,
    same_name, shared_argument_spec, value_text)


def main():
    argument_spec = shared_argument_spec()
    argument_spec.update(
        name=dict(type='str', required=True, aliases=['dsn']),
        driver=dict(type='str'),
        attributes=dict(type='dict', default={}),
        password=dict(type='str', no_log=True),
        scope=dict(type='str', choices=['system', 'user'], default='system'),
        state=dict(type='str', choices=['present', 'absent'], default='present'),
        exclusive=dict(type='bool', default=False),
    )
    module = AnsibleModule(argument_spec=argument_spec, supports_check_mode=True,
                           required_if=[('state', 'present', ['driver'])])
    params = module.params
    name = params['name']
    pairs = []
    # A password given as an attribute is refused below, but first kept out
    # of the output, also under a key that is refused for its spelling
    # ('Pwd ', ' password') and as a value of any type.
    for key, value in params['attributes'].items():
        if isinstance(key, string_types) and is_password_key(key.strip()):
            hide_values(module, value)
    try:
        check_entry_name('the data source name', name)
        if params['state'] == 'present':
            check_name('the driver', params['driver'])
            pairs.append(('Driver', params['driver']))
            for key, value in params['attributes'].items():
                check_key(key)
                if is_password_key(key):
                    raise TemplateError("give the password with the password option, not as "
                                        "the attribute '%s': it is kept out of Ansible's output "
                                        "and logs" % key)
                if same_name(key, 'Driver'):
                    raise TemplateError("give the driver with the driver option, not as the "
                                        "attribute '%s'" % key)
                pairs.append((key, value_text(key, value)))
            if params['password'] is not None:
                pairs.append(('Password', value_text('Password', params['password'])))
    except TemplateError as e:
        module.fail_json(msg='%s: %s' % (name, e))

    odbcadm = Odbcadm(module)
    args = ['--' + params['scope']]
    if params['state'] == 'absent':
        args.append('--absent')
    elif params['exclusive']:
        args.append('--replace')
    doc = odbcadm.write(args, [(name, pairs)])
    mine = [s for s in doc['sections'] if same_name(s.get('name', ''), name)]
    section = mine[0] if mine else {}
    finish(module, odbcadm, doc, result=section.get('result'), file=section.get('file'))


if __name__ == '__main__':
    main()
