// The Mentions and Channel Monitor pages: each page's load and save cycle,
// handed the commands that read and write its rules.
import * as commands from '$lib/bridge/commands';
import type { MentionRules, MonitorRules } from '$lib/bridge/types';
import {
  emptyMentionForm,
  emptyScopeForm,
  mentionForm,
  mentionRecord,
  monitorForm,
  monitorRecord,
  type MentionForm,
  type MonitorForm,
} from '../model/rules';
import { RulesPage } from '../store/rules_page.svelte';

export function mentionRulesPage(): RulesPage<MentionForm, MentionRules> {
  return new RulesPage(
    commands.mentionRules,
    commands.setMentionRules,
    mentionForm,
    mentionRecord,
    emptyMentionForm,
  );
}

export function monitorRulesPage(): RulesPage<MonitorForm, MonitorRules> {
  return new RulesPage(
    commands.monitorRules,
    commands.setMonitorRules,
    monitorForm,
    monitorRecord,
    (): MonitorForm => ({ include: emptyScopeForm(), exclude: emptyScopeForm() }),
  );
}
