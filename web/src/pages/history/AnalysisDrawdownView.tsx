// The drawdown view: the drawdown chart and its episodes; a peak opens the
// episode's period.

import type { HistoryAnalysis } from '../../history/analysis';
import { useI18n } from '../../i18n/I18nProvider';
import { HistoryChart } from './HistoryChart';
import { useHistoryFormat } from './format';

export function DrawdownView({ analysis, onRange }: { analysis: HistoryAnalysis; onRange: (from: string, to: string) => void }) {
  const { t } = useI18n();
  const format = useHistoryFormat();
  const summary = analysis.summary;
  const points = analysis.points;
  const dates = points.map((p) => p.date);
  return (
    <>
      <HistoryChart title={t('history.drawdown')} dates={dates} series={[{ id: 'dd', label: t('history.drawdown'), values: points.map((p) => p.drawdown) }]} unit={{ percent: true }} includeZero />
      <div className="history-table-scroll">
        <table className="history-data-table" data-testid="episodes">
          <thead>
            <tr>
              <th scope="col">{t('history.peak')}</th>
              <th scope="col">{t('history.trough')}</th>
              <th scope="col">{t('history.recovery')}</th>
              <th scope="col">{t('history.depth')}</th>
              <th scope="col">{t('history.durationDays')}</th>
            </tr>
          </thead>
          <tbody>
            {analysis.episodes.map((episode) => (
              <tr key={`${episode.peak}:${episode.trough}`}>
                <td>
                  <button type="button" className="ui-button ui-button-link" onClick={() => onRange(episode.peak, episode.recovery ?? summary.to ?? episode.trough)}>
                    {format.date(episode.peak)}
                  </button>
                </td>
                <td>{format.date(episode.trough)}</td>
                <td>{episode.recovery ? format.date(episode.recovery) : t('history.ongoing')}</td>
                <td>{format.percent(episode.depth)}</td>
                <td>{episode.duration}</td>
              </tr>
            ))}
          </tbody>
        </table>
      </div>
    </>
  );
}
