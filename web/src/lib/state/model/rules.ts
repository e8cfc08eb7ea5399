// The mention and channel-monitor rules as the settings pages edit them: a
// few lines of text per scope, converted to and from the stored records.
import type { Inclusivities, MentionRules, MonitorRules, WordRule } from '$lib/bridge/types';
import { commaList, wordList } from './server_form';

export interface CriterionForm {
  users: string;
  channels: string;
  server: string;
}

export interface ScopeForm {
  channels: string;
  servers: string;
  rules: CriterionForm[];
}

export interface WordRuleForm {
  include: ScopeForm;
  exclude: ScopeForm;
  words: string;
  caseInsensitive: boolean;
}

export interface MentionForm {
  include: ScopeForm;
  exclude: ScopeForm;
  caseInsensitive: boolean;
  words: WordRuleForm[];
}

export interface MonitorForm {
  include: ScopeForm;
  exclude: ScopeForm;
}

export const replacesText = ' Saving replaces them.';

export const emptyScopeForm = (): ScopeForm => ({ channels: '', servers: '', rules: [] });

/** ["*"] when any element is one of the marks, else the list as it is. */
export function wildcardFold(list: string[], marks: readonly string[]): string[] {
  return list.some((item) => marks.includes(item)) ? ['*'] : list;
}

export function scopeToForm(scope: Inclusivities): ScopeForm {
  return {
    channels: scope.channels.join(' '),
    servers: scope.servers.join(', '),
    rules: scope.criteria.map((c) => ({
      users: c.users.join(' '),
      channels: c.channels.join(' '),
      server: c.server,
    })),
  };
}

export function formToScope(form: ScopeForm): Inclusivities {
  return {
    channels: wildcardFold(wordList(form.channels), ['*', 'all']),
    servers: wildcardFold(commaList(form.servers), ['*']),
    criteria: form.rules
      .map((row) => ({
        users: wordList(row.users),
        channels: wordList(row.channels),
        server: row.server.trim(),
      }))
      .filter((c) => c.users.length > 0 || c.channels.length > 0 || c.server !== ''),
  };
}

export const emptyMentionForm = (): MentionForm => ({
  include: emptyScopeForm(),
  exclude: emptyScopeForm(),
  caseInsensitive: true,
  words: [],
});

export const newWordRuleForm = (): WordRuleForm => ({
  include: emptyScopeForm(),
  exclude: emptyScopeForm(),
  words: '',
  caseInsensitive: false,
});

export function mentionForm(rules: MentionRules): MentionForm {
  return {
    include: scopeToForm(rules.nickname.include),
    exclude: scopeToForm(rules.nickname.exclude),
    caseInsensitive: rules.nickname.caseInsensitive,
    words: rules.matches.map((rule) => ({
      include: scopeToForm(rule.include),
      exclude: scopeToForm(rule.exclude),
      words: rule.words.join(', '),
      caseInsensitive: rule.caseInsensitive,
    })),
  };
}

export function mentionRecord(form: MentionForm): MentionRules {
  return {
    nickname: {
      include: formToScope(form.include),
      exclude: formToScope(form.exclude),
      caseInsensitive: form.caseInsensitive,
    },
    matches: form.words
      .map(
        (rule): WordRule => ({
          words: commaList(rule.words),
          caseInsensitive: rule.caseInsensitive,
          include: formToScope(rule.include),
          exclude: formToScope(rule.exclude),
        }),
      )
      .filter((rule) => rule.words.length > 0),
  };
}

export function monitorForm(rules: MonitorRules): MonitorForm {
  return { include: scopeToForm(rules.include), exclude: scopeToForm(rules.exclude) };
}

export function monitorRecord(form: MonitorForm): MonitorRules {
  return { include: formToScope(form.include), exclude: formToScope(form.exclude) };
}
