import { describe, expect, it } from 'vitest';
import type { Inclusivities } from '$lib/bridge/types';
import {
  emptyScopeForm,
  formToScope,
  mentionForm,
  mentionRecord,
  monitorForm,
  monitorRecord,
  newWordRuleForm,
  scopeToForm,
  type ScopeForm,
} from './rules';

const scope = (overrides: Partial<ScopeForm>): ScopeForm => ({ ...emptyScopeForm(), ...overrides });
const empty: Inclusivities = { channels: [], servers: [], criteria: [] };

describe('formToScope', () => {
  it.each([
    ['#a,#b  #c', ['#a', '#b', '#c']],
    ['#a all', ['*']],
    ['#a * #b', ['*']],
    ['#all', ['#all']],
    ['', []],
  ])('channels %j save as %j', (channels, saved) =>
    expect(formToScope(scope({ channels })).channels).toEqual(saved),
  );

  it.each([
    ['Libera Chat, OFTC Net', ['Libera Chat', 'OFTC Net']],
    ['all', ['all']],
    ['x, *', ['*']],
    [' , ,', []],
  ])('servers %j save as %j', (servers, saved) =>
    expect(formToScope(scope({ servers })).servers).toEqual(saved),
  );

  it('drops empty rule rows and keeps a row with only a server', () => {
    const saved = formToScope(
      scope({
        rules: [
          { users: ' ', channels: '', server: '  ' },
          { users: '', channels: '', server: ' libera ' },
          { users: 'a, b', channels: '#x #y', server: '' },
        ],
      }),
    );
    expect(saved.criteria).toEqual([
      { users: [], channels: [], server: 'libera' },
      { users: ['a', 'b'], channels: ['#x', '#y'], server: '' },
    ]);
  });

  it('round-trips through scopeToForm', () => {
    const record: Inclusivities = {
      channels: ['#a', '#b'],
      servers: ['Libera Chat', 'OFTC'],
      criteria: [{ users: ['nick'], channels: ['#c'], server: 'srv' }],
    };
    expect(scopeToForm(record)).toEqual({
      channels: '#a #b',
      servers: 'Libera Chat, OFTC',
      rules: [{ users: 'nick', channels: '#c', server: 'srv' }],
    });
    expect(formToScope(scopeToForm(record))).toEqual(record);
  });
});

describe('mention and monitor records', () => {
  it('joins words with commas, drops word rules without words and keeps key order', () => {
    const form = mentionForm({
      nickname: { include: empty, exclude: empty, caseInsensitive: false },
      matches: [{ words: ['deploy', 'go live'], caseInsensitive: true, include: empty, exclude: empty }],
    });
    expect(form.words[0].words).toBe('deploy, go live');
    form.words.push({ ...newWordRuleForm(), words: ' , ,' });
    const record = mentionRecord(form);
    expect(record.matches).toHaveLength(1);
    expect(record.matches[0].words).toEqual(['deploy', 'go live']);
    expect(Object.keys(record.matches[0])).toEqual(['words', 'caseInsensitive', 'include', 'exclude']);
    expect(record.nickname.caseInsensitive).toBe(false);
  });

  it('starts a new word rule case-sensitive', () => {
    expect(newWordRuleForm().caseInsensitive).toBe(false);
  });

  it('saves back the users of a loaded monitor criterion it does not show', () => {
    const rules = {
      include: { channels: [], servers: [], criteria: [{ users: ['bob'], channels: ['#x'], server: 's' }] },
      exclude: empty,
    };
    expect(monitorRecord(monitorForm(rules))).toEqual(rules);
  });
});
