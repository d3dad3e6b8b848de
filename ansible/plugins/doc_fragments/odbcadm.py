# -*- coding: utf-8 -*-
# Options that every module of the collection shares: where odbcadm is and
# the environment it runs in.

from __future__ import absolute_import, division, print_function
__metaclass__ = type


class ModuleDocFragment(object):

    DOCUMENTATION = r'''
options:
  odbcadm:
    description:
      - The odbcadm command to run, a path or a name looked up in C(PATH)
        (and in C(/usr/sbin) and C(/sbin)).
      - The modules change the configuration only through odbcadm; they never
        write odbc.ini or odbcinst.ini themselves.
    type: str
    default: odbcadm
  env:
    description:
      - Environment variables set for odbcadm, on top of the module's own
        environment. C(ODBCINI) names the user's data sources file and
        C(ODBCSYSINI) the folder of the system's odbc.ini and odbcinst.ini,
        so that a sandbox or a second configuration can be managed.
      - The task's C(environment) keyword does the same for every module of
        the task or play.
    type: dict
    default: {}
requirements:
  - odbcadm of the Halvern Generic ODBC setup kit, with the scripting options
    C(--json), C(--check) and C(--diff)
'''
