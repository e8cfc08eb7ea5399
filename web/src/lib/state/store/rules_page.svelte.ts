// The load, change test and save cycle of the two rule pages.
import { errorText } from '$lib/bridge/shell_bridge';
import { replacesText } from '../model/rules';

export class RulesPage<Form, Rules> {
  form = $state<Form>() as Form;
  snapshot = $state('');
  loaded = $state(false);
  saving = $state(false);
  error = $state('');

  constructor(
    private readonly read: () => Promise<Rules>,
    private readonly write: (rules: Rules) => Promise<unknown>,
    private readonly toForm: (rules: Rules) => Form,
    private readonly toRecord: (form: Form) => Rules,
    private readonly emptyForm: () => Form,
  ) {
    this.form = emptyForm();
  }

  get changed(): boolean {
    return this.loaded && JSON.stringify(this.toRecord(this.form)) !== this.snapshot;
  }

  async load(): Promise<void> {
    try {
      const rules = await this.read();
      this.form = this.toForm(rules);
      this.snapshot = JSON.stringify(this.toRecord(this.form));
      this.loaded = true;
    } catch (e) {
      if (this.loaded) {
        this.error = errorText(e);
        return;
      }
      this.form = this.emptyForm();
      this.snapshot = '';
      this.loaded = true;
      this.error = errorText(e) + replacesText;
    }
  }

  async save(): Promise<void> {
    this.saving = true;
    this.error = '';
    try {
      await this.write(this.toRecord(this.form));
      await this.load();
    } catch (e) {
      this.error = errorText(e);
    } finally {
      this.saving = false;
    }
  }
}
