# -*- coding: utf-8 -*-

from __future__ import absolute_import, division, print_function
__metaclass__ = type

DOCUMENTATION = r'''
---
module: odbc_facts
short_description: The ODBC configuration of a host, as facts
description:
  - Reads, through odbcadm, the four configuration files in effect, the
    registered drivers and the data sources with their keys, and returns them
    as the fact C(odbc).
  - Passwords (the keys C(Password) and C(PWD), ASCII case ignored) are left
    out of the keys; C(has_password) says whether a data source holds one.
  - Reads only; it runs in check mode as it does otherwise.
options:
  scope:
    description:
      - C(all) for the user's and the system's configuration, C(user) or
        C(system) for one of them.
    type: str
    choices: [all, user, system]
    default: all
extends_documentation_fragment:
  - halvern.odbc.odbcadm
attributes:
  check_mode:
    support: full
  diff_mode:
    support: none
  facts:
    support: full
seealso:
  - module: halvern.odbc.odbc_dsn
  - module: halvern.odbc.odbc_driver
author:
  - Halvern
'''

EXAMPLES = r'''
- name: Read the ODBC configuration
  halvern.odbc.odbc_facts:

- name: Every system data source that still uses the old driver
  ansible.builtin.debug:
    msg: "{{ ansible_facts.odbc.data_sources
             | selectattr('scope', 'equalto', 'system')
             | selectattr('driver', 'equalto', 'Old Warehouse')
             | map(attribute='name') | list }}"
'''

RETURN = r'''
ansible_facts:
  description: The fact C(odbc).
  returned: always
  type: complex
  contains:
    odbc:
      description: The ODBC configuration of the host.
      type: complex
      contains:
        files:
          description:
            - The files in effect, under C(user_data_sources),
              C(system_data_sources), C(user_drivers) and C(system_drivers),
              each with C(path), C(source) (where the choice came from,
              for example C(ODBCINI) or C(default)) and C(exists).
          type: dict
          sample:
            system_data_sources:
              path: /etc/odbc.ini
              source: default
              exists: true
        drivers:
          description:
            - The registered drivers, each with C(name), C(scope), C(keys),
              and C(driver_path) and C(setup_path), where the driver manager
              finds the libraries that C(Driver) and C(Setup) name.
          type: list
          elements: dict
          sample:
            - name: SQLite3
              scope: system
              keys: {Driver: libsqlite3odbc.so, Setup: libsqlite3odbc.so}
              driver_path: /usr/lib/x86_64-linux-gnu/odbc/libsqlite3odbc.so
              setup_path: /usr/lib/x86_64-linux-gnu/odbc/libsqlite3odbc.so
        data_sources:
          description:
            - The data sources, each with C(name), C(scope), C(file),
              C(driver) (the registered driver that ODBC programs load for
              it), C(listed) when its line in C([ODBC Data Sources]) names
              another driver, C(keys) without passwords, and C(has_password).
          type: list
          elements: dict
          sample:
            - name: sales
              scope: system
              file: /etc/odbc.ini
              driver: PostgreSQL Unicode
              keys: {Driver: PostgreSQL Unicode, Servername: db1, Database: sales}
              has_password: true
'''

from ansible.module_utils.basic import AnsibleModule
from ansible_collections.halvern.odbc.plugins.module_utils.odbcadm import (
    Odbcadm, is_password_key, shared_argument_spec)


def without_passwords(keys):
    return dict((k, v) for k, v in (keys or {}).items() if not is_password_key(k))


def main():
    argument_spec = shared_argument_spec()
    argument_spec.update(
        scope=dict(type='str', choices=['all', 'user', 'system'], default='all'),
    )
    module = AnsibleModule(argument_spec=argument_spec, supports_check_mode=True)
    odbcadm = Odbcadm(module)
    scope = [] if module.params['scope'] == 'all' else ['--' + module.params['scope']]

    files = odbcadm.run(['paths'])
    drivers = []
    for entry in odbcadm.run(['drivers'] + scope):
        entry = dict(entry)
        entry['keys'] = without_passwords(entry.get('keys'))
        drivers.append(entry)
    sources = []
    for entry in odbcadm.run(['list'] + scope):
        shown = odbcadm.run(['show', '--' + entry['scope'], '--', entry['name']])
        keys = shown.get('keys') or {}
        source = dict(name=entry['name'], scope=entry['scope'], file=shown.get('file'),
                      driver=shown.get('driver', entry.get('driver')))
        if 'listed' in shown:
            source['listed'] = shown['listed']
        source['keys'] = without_passwords(keys)
        source['has_password'] = any(is_password_key(k) and v != '' for k, v in keys.items())
        sources.append(source)
    module.exit_json(changed=False, ansible_facts=dict(
        odbc=dict(files=files, drivers=drivers, data_sources=sources)))


if __name__ == '__main__':
    main()
