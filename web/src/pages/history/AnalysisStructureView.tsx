// The structure view: the value of each asset class over time.

import type { HistoryAnalysis } from '../../history/analysis';
import { useI18n } from '../../i18n/I18nProvider';
import { HistoryChart } from './HistoryChart';
import { toNumber } from './format';
import { assetClassLabel } from './labels';

export function StructureView({ analysis, currency }: { analysis: HistoryAnalysis; currency: string }) {
  const { t } = useI18n();
  const classes = [...new Set(analysis.points.flatMap((p) => Object.keys(p.assetClasses)))];
  return (
    <>
      <HistoryChart
        title={t('history.view.structure')}
        dates={analysis.points.map((p) => p.date)}
        series={classes.map((name) => ({ id: name, label: assetClassLabel(name, t), values: analysis.points.map((p) => (name in p.assetClasses ? toNumber(p.assetClasses[name]) : null)) }))}
        unit={{ currency }}
        includeZero
      />
      <p className="muted">{t('history.structureNote')}</p>
    </>
  );
}
